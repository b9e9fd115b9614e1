/*
 * Builds the bytes of a packet stream and parses them back strictly. StreamWriter puts each piece
 * together in one reused buffer and counts packets and samples on the way, for the end record.
 * StreamReader counts the bytes it takes, so that a fault can name its place; read_header() must
 * come before next(), which treats the end of the stream by the header's version and keyed flag.
 * Parsing does not check the tags: the bytes they cover are kept as read, for header_authentic()
 * and end_authentic() once the caller has a key.
 */
#include "stream_file.hpp"

#include <algorithm>

#include "host_error.hpp"
#include "output_file.hpp"

namespace sona::host {
namespace {

constexpr size_t kFixedHeader = 10;        // magic, version, flags, sample rate
constexpr size_t kFieldHeader = 3;         // field type and 16-bit length
constexpr size_t kEndCounts = 16;          // packet and sample counts
constexpr uint8_t kEndMarker[2] = {0, 0};  // a record length of 0

// The first byte is the most significant: 1F 40 gives 0x1F40 = 8000. An empty span gives 0.
uint64_t read_be(std::span<const uint8_t> b) {
    uint64_t v = 0;
    for (uint8_t x : b) v = v << 8 | x;
    return v;
}

// Writes the low `bytes` bytes of `v`, highest first: 8000 in 4 bytes is 00 00 1F 40. Higher bits
// are dropped silently, so a length must already fit its 16 bits.
void put_be(std::vector<uint8_t> &out, uint64_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

size_t end_body_bytes(bool keyed) { return kEndCounts + (keyed ? SONA_TAG_BYTES : 0); }

void put_field(std::vector<uint8_t> &out, uint8_t type, std::span<const uint8_t> value) {
    out.push_back(type);
    put_be(out, value.size(), 2);
    out.insert(out.end(), value.begin(), value.end());
}

// Appends the tag of the bytes from `start` on.
void append_tag(std::vector<uint8_t> &out, size_t start, const sona::Key &key) {
    // The old size is noted and the vector grown before any pointer is taken, because growing may
    // move the bytes the tag is made from.
    const size_t end = out.size();
    out.resize(end + SONA_TAG_BYTES);
    if (!sonacryptTagBytes(out.data() + start, static_cast<int32_t>(end - start), key.get(),
                           out.data() + end))
        throw input_failure("cannot make a tag with this key");
}

}  // namespace

std::vector<uint8_t> stream_header_bytes(const StreamHeader &header, const sona::Key *key) {
    std::vector<uint8_t> out(kStreamMagic.begin(), kStreamMagic.end());
    out.push_back(kStreamVersion);
    out.push_back(header.keyed ? kStreamKeyed : 0);
    put_be(out, header.sample_rate, 4);
    std::vector<uint8_t> fields;
    if (header.keyed) {
        put_field(fields, kFieldSalt, header.salt);
        const auto kind = static_cast<uint8_t>(header.key_kind);
        put_field(fields, kFieldKeyKind, {&kind, 1});
        if (header.key_kind == KeyKind::secure) put_field(fields, kFieldScrypt, kScryptParameters);
        // Only the type and length of the tag field go in here; its value can be made only when
        // all the bytes before it are in place.
        fields.push_back(kFieldHeaderTag);
        put_be(fields, SONA_TAG_BYTES, 2);
    }
    // The length counts the tag before it exists, because the tag covers this length too. For a
    // secure key the fields come to 19 + 4 + 6 + 3 = 32 bytes, so the tag is made over 10 + 2 + 32
    // = 44 bytes; read_fields() has to gather the same bytes for the check to succeed.
    put_be(out, fields.size() + (header.keyed ? SONA_TAG_BYTES : 0), 2);
    out.insert(out.end(), fields.begin(), fields.end());
    if (header.keyed) {
        if (!key) throw input_failure("a keyed stream needs its key");
        append_tag(out, 0, *key);
    }
    return out;
}

bool append_record(std::vector<uint8_t> &stream, std::span<const uint8_t> packet) {
    // An empty packet would be written as length 0, which marks the end record, and kMaxRecord is
    // the largest length 16 bits can state.
    if (packet.empty() || packet.size() > kMaxRecord) return false;
    put_be(stream, packet.size(), 2);
    stream.insert(stream.end(), packet.begin(), packet.end());
    return true;
}

// Here `key` decides the body length, while the reader expects it from the header's keyed flag, so
// a key must be given exactly when the header is keyed.
void append_end_record(std::vector<uint8_t> &stream, const StreamTotals &totals,
                       const sona::Key *key) {
    const size_t start = stream.size();
    stream.insert(stream.end(), std::begin(kEndMarker), std::end(kEndMarker));
    put_be(stream, end_body_bytes(key != nullptr), 2);
    put_be(stream, totals.packets, 8);
    put_be(stream, totals.samples, 8);
    if (key) append_tag(stream, start, *key);  // over the whole record up to it
}

// Holds on to `out` and `key` without copying them, so both must outlive the writer. The header is
// built before the first write, so a key that cannot make the tag throws with nothing written.
StreamWriter::StreamWriter(OutputFile &out, const StreamHeader &header, const sona::Key *key)
    : out_(out), key_(key), buffer_(stream_header_bytes(header, key)) {
    out_.write(buffer_);
    buffer_.reserve(2 + kMaxRecord);
}

void StreamWriter::write(std::span<const uint8_t> packet, size_t samples) {
    buffer_.clear();
    // A refused packet is left out of the totals as well as the file, so the packet count still
    // equals the records written, which the reader checks.
    if (!append_record(buffer_, packet)) return;
    out_.write(buffer_);
    ++totals_.packets;
    totals_.samples += samples;
}

// To be called once, after the last write(): the reader takes any byte after an end record as a
// fault.
void StreamWriter::finish() {
    buffer_.clear();
    append_end_record(buffer_, totals_, key_);
    out_.write(buffer_);
}

StreamReader::StreamReader(std::FILE *in, bool partial) : in_(in), partial_(partial) {
    // A record's 16-bit length cannot exceed this, so next() resizes the buffer without allocating
    // again.
    record_.reserve(kMaxRecord);
}

size_t StreamReader::read_up_to(std::span<uint8_t> out) {
    const size_t n = std::fread(out.data(), 1, out.size(), in_);
    offset_ += n;
    return n;
}

// Setting done_ makes next() return nothing from here on. The constant false lets a caller record
// the fault and return in one statement.
bool StreamReader::fail(uint64_t offset, std::string what) {
    fault_ = StreamFault{offset, std::move(what)};
    done_ = true;
    return false;
}

bool StreamReader::read_header() {
    std::array<uint8_t, kFixedHeader> fixed{};
    const size_t got = read_up_to(fixed);
    // The magic is judged before the length, so a 3-byte file is reported as no stream at all, and
    // a 7-byte one that starts with the magic as truncated.
    if (got < kStreamMagic.size() ||
        !std::equal(kStreamMagic.begin(), kStreamMagic.end(), fixed.begin()))
        return fail(0, "not a Sona packet stream (no SONA magic)");
    if (got < kFixedHeader) return fail(offset_, "truncated stream header");
    header_.version = fixed[4];
    if (header_.version != kStreamVersion && header_.version != kStreamVersion1)
        return fail(4, "unsupported stream format version " + std::to_string(fixed[4]));
    if (fixed[5] & ~kStreamKeyed) return fail(5, "unknown stream header flags");
    header_.keyed = (fixed[5] & kStreamKeyed) != 0;
    header_.sample_rate = static_cast<uint32_t>(read_be(std::span(fixed).subspan(6, 4)));
    if (header_.sample_rate != kStreamRate)
        return fail(6, "unsupported sample rate " + std::to_string(header_.sample_rate));

    if (header_.version == kStreamVersion1) {
        // Version 1: the salt of a keyed stream follows, and nothing else;
        // its key is a classic one.
        header_.key_kind = KeyKind::classic;
        if (header_.keyed && read_up_to(header_.salt) < header_.salt.size())
            return fail(offset_, "truncated salt");
        return true;
    }
    std::array<uint8_t, 2> length{};
    if (read_up_to(length) < length.size()) return fail(offset_, "truncated stream header");
    // The tag covers the fixed header and the field length as well, so their 12 bytes are kept as
    // they were read.
    tagged_header_.assign(fixed.begin(), fixed.end());
    tagged_header_.insert(tagged_header_.end(), length.begin(), length.end());
    return read_fields(static_cast<size_t>(read_be(length)));
}

// The header fields of version 2: type, 16-bit length, value.
bool StreamReader::read_fields(size_t length) {
    const uint64_t start = offset_;
    std::vector<uint8_t> fields(length);
    if (read_up_to(fields) < length) return fail(offset_, "truncated stream header");
    bool salt = false, kind = false, scrypt = false, tag = false;
    for (size_t at = 0; at < length;) {
        const uint64_t where = start + at;
        // This check must come first: it keeps the subtraction in the next one from wrapping below
        // zero. With 5 bytes left, a value may take at most 2.
        if (length - at < kFieldHeader) return fail(where, "header field runs past the header");
        const uint8_t type = fields[at];
        const size_t size = static_cast<size_t>(read_be(std::span(fields).subspan(at + 1, 2)));
        if (length - at - kFieldHeader < size)
            return fail(where, "header field runs past the header");
        const auto value = std::span(fields).subspan(at + kFieldHeader, size);
        // The tag covers only what stands before it, so a field after it would go unauthenticated.
        if (tag) return fail(where, "header field after the header tag");
        if (type == kFieldSalt) {
            if (salt || value.size() != header_.salt.size()) return fail(where, "bad salt field");
            std::ranges::copy(value, header_.salt.begin());
            salt = true;
        } else if (type == kFieldKeyKind) {
            if (kind || size != 1 ||
                (value[0] != static_cast<uint8_t>(KeyKind::classic) &&
                 value[0] != static_cast<uint8_t>(KeyKind::secure)))
                return fail(where, "bad key kind field");
            header_.key_kind = static_cast<KeyKind>(value[0]);
            kind = true;
        } else if (type == kFieldScrypt) {
            if (scrypt || !std::ranges::equal(value, kScryptParameters))
                return fail(where, "unsupported scrypt parameters");
            scrypt = true;
        } else if (type == kFieldHeaderTag) {
            if (size != SONA_TAG_BYTES) return fail(where, "bad header tag field");
            std::ranges::copy(value, header_tag_.begin());
            // Takes the fields up to and including the tag field's own type and length, but not
            // its value, just as stream_header_bytes() had them when it made the tag.
            tagged_header_.insert(tagged_header_.end(), fields.begin(),
                                  fields.begin() + static_cast<std::ptrdiff_t>(at + kFieldHeader));
            tag = true;
        } else {
            return fail(where, "unknown header field " + std::to_string(type));
        }
        at += kFieldHeader + size;
    }
    // Fields before the tag may come in any order, so what must go together is checked only after
    // the loop. These faults point at byte 5, the flags, since no single field is to blame.
    if (salt != header_.keyed)
        return fail(5, header_.keyed ? "keyed stream without a salt"
                                     : "salt in a stream that is not keyed");
    if (header_.keyed && (!kind || !tag))
        return fail(5, "keyed stream without its key kind or header tag");
    if (!header_.keyed && (kind || tag)) return fail(5, "key fields in a stream that is not keyed");
    if (scrypt != (header_.keyed && header_.key_kind == KeyKind::secure))
        return fail(5, scrypt ? "scrypt parameters for a classic key"
                              : "secure key without its scrypt parameters");
    return true;
}

std::optional<std::span<const uint8_t>> StreamReader::next() {
    if (done_) return std::nullopt;
    record_offset_ = offset_;
    std::array<uint8_t, 2> prefix{};
    const size_t got = read_up_to(prefix);
    if (got == 0) {
        done_ = true;
        // Version 1 has no end record, so there the end of the file between two records is the
        // normal end.
        if (header_.version != kStreamVersion1 && !partial_)
            fail(offset_, "truncated: the stream ends without its end record");
        return std::nullopt;
    }
    if (got < prefix.size()) {
        if (!partial_) fail(record_offset_, "truncated record length");
        // Set for a partial capture too: a reader that has reached the end does not go on when the
        // file grows later.
        done_ = true;
        return std::nullopt;
    }
    const size_t length = static_cast<size_t>(read_be(prefix));
    if (length == 0) {
        if (header_.version == kStreamVersion1)
            fail(record_offset_, "record of length 0");
        else
            read_end_record();
        done_ = true;
        return std::nullopt;
    }
    record_.resize(length);
    const size_t present = read_up_to(record_);
    if (present < length) {
        if (!partial_)
            fail(record_offset_, "truncated record: " + std::to_string(length) +
                                     " bytes announced, " + std::to_string(present) + " present");
        done_ = true;
        return std::nullopt;
    }
    ++records_;
    return std::span<const uint8_t>(record_);
}

void StreamReader::read_end_record() {
    const uint64_t start = record_offset_;
    // next() has already consumed the two zero bytes, but the tag covers them, so they are put
    // back in front.
    end_bytes_.assign(std::begin(kEndMarker), std::end(kEndMarker));
    std::array<uint8_t, 2> length{};
    if (read_up_to(length) < length.size()) {
        if (!partial_) fail(start, "truncated end record");
        return;
    }
    end_bytes_.insert(end_bytes_.end(), length.begin(), length.end());
    const size_t body = static_cast<size_t>(read_be(length));
    if (body != end_body_bytes(header_.keyed)) {
        fail(start, "end record of " + std::to_string(body) + " bytes, " +
                        std::to_string(end_body_bytes(header_.keyed)) + " expected");
        return;
    }
    end_bytes_.resize(end_bytes_.size() + body);
    if (read_up_to(std::span(end_bytes_).last(body)) < body) {
        if (!partial_) fail(start, "truncated end record");
        return;
    }
    const auto counts = std::span<const uint8_t>(end_bytes_).subspan(4, kEndCounts);
    // The counts follow 2 marker and 2 length bytes, hence offset 4. They are stored before the
    // comparison below, so end() still gives them when the packet count is wrong.
    end_ = StreamTotals{read_be(counts.first(8)), read_be(counts.last(8))};
    if (end_->packets != records_) {
        fail(start, "the end record counts " + std::to_string(end_->packets) +
                        " packets, the stream holds " + std::to_string(records_));
        return;
    }
    uint8_t extra = 0;
    // Tries for one more byte to see that the file ends here. read_up_to() has already counted
    // that byte, so its own offset is one less.
    if (read_up_to({&extra, 1}) != 0) fail(offset_ - 1, "data after the end record");
}

bool StreamReader::end_authentic(const sona::Key &key) const {
    // Without an end record this subtraction may wrap, but then end_ is empty and the test below
    // stops before `n` is used.
    const size_t n = end_bytes_.size() - SONA_TAG_BYTES;
    return end_ && header_.keyed &&
           sonacryptCheckTag(end_bytes_.data(), static_cast<int32_t>(n), key.get(),
                             end_bytes_.data() + n);
}

bool StreamReader::header_authentic(const sona::Key &key) const {
    return header_.keyed && header_.version != kStreamVersion1 &&
           sonacryptCheckTag(tagged_header_.data(), static_cast<int32_t>(tagged_header_.size()),
                             key.get(), header_tag_.data());
}

}  // namespace sona::host
