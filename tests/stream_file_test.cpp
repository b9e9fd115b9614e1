/*
 * Checks the stream file format by writing streams in memory and reading them back through
 * StreamReader. A stream is a header, records that each start with a two-byte length, and an end
 * record that holds the packet and sample counts; under a key the header and the end record carry
 * tags. read_all drives the reader in its required order, header first, then records until none is
 * left, then the fault, the end record and the tags. The layout tests pin exact bytes, and the
 * others cut or alter a good stream and check where the fault is placed.
 */
#include "stream_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

using sona::host::append_end_record;
using sona::host::append_record;
using sona::host::stream_header_bytes;
using sona::host::StreamHeader;
using sona::host::StreamReader;
using sona::host::StreamTotals;

// Counts up from first and wraps after 0xFF, so a record read from a shifted offset does not
// compare equal.
std::vector<uint8_t> packet(size_t length, uint8_t first) {
    std::vector<uint8_t> p(length);
    std::iota(p.begin(), p.end(), first);
    return p;
}

// Everything a reader makes of a whole file.
struct Read {
    bool header_ok = false;
    StreamHeader header;
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint64_t> offsets;
    // Empty when the reader found nothing wrong. A fault does not discard the records read before
    // it.
    std::optional<sona::host::StreamFault> fault;
    std::optional<StreamTotals> end;
    bool authentic = false;         // the end record's tag
    bool header_authentic = false;  // the header's tag
};

// Reads until next() gives nothing, which happens both at the end of the stream and at a fault, so
// the caller has to look at fault and end to tell them apart. Without a key both authentic flags
// stay false. With partial set, a stream that stops early is taken as one still being written.
Read read_all(const std::vector<uint8_t> &bytes, bool partial = false,
              const sona::Key *key = nullptr) {
    std::vector<uint8_t> copy = bytes;
    copy.push_back(0);  // fmemopen needs a buffer of at least one byte
    std::FILE *f = fmemopen(copy.data(), bytes.size(), "rb");
    if (bytes.empty()) std::fgetc(f);  // an empty file: nothing to read
    StreamReader reader(f, partial);
    Read r;
    r.header_ok = reader.read_header();
    r.header = reader.header();
    if (r.header_ok) {
        while (const auto p = reader.next()) {
            r.records.emplace_back(p->begin(), p->end());
            r.offsets.push_back(reader.record_offset());
        }
    }
    r.fault = reader.fault();
    r.end = reader.end();
    r.authentic = key && reader.end_authentic(*key);
    // The header's tag is only asked for once the header has been read.
    r.header_authentic = key && r.header_ok && reader.header_authentic(*key);
    std::fclose(f);
    return r;
}

struct Sample {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<size_t> offsets;
    // Where the end record starts, which is also just past the last packet record.
    size_t end_offset = 0;
};

const std::array<uint8_t, 16> kSalt{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

const std::array<uint8_t, 32> kKeyBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

sona::Key test_key() { return sona::Key::secure(kKeyBytes); }

// Four packets of 36, 1, 300 and 9 bytes, each behind a two-byte length. Keyed, the header takes
// 60 bytes, the records start at 60, 98, 101 and 403, the end record at 414, and the stream is 450
// bytes long. Unkeyed, the header takes 12 bytes and the end record starts at 366.
Sample sample_stream(bool keyed) {
    StreamHeader h;
    h.keyed = keyed;
    h.salt = kSalt;
    const sona::Key key = test_key();
    Sample s{stream_header_bytes(h, keyed ? &key : nullptr),
             {packet(36, 0x43), packet(1, 0x05), packet(300, 0xC5), packet(9, 0xDF)},
             {}};
    for (const auto &p : s.packets) {
        s.offsets.push_back(s.bytes.size());
        EXPECT_TRUE(append_record(s.bytes, p));
    }
    s.end_offset = s.bytes.size();
    // The packet count has to be 4, since the reader compares it with the records it has read. The
    // sample count is free: only the tag protects it.
    append_end_record(s.bytes, {4, 1234}, keyed ? &key : nullptr);
    return s;
}

TEST(StreamFile, HeaderLayout) {
    // Magic, version 2, flags, the sample rate 8000 in four bytes with the high byte first, and a
    // two-byte length of the header fields, here 0.
    EXPECT_EQ(stream_header_bytes({}, nullptr),
              (std::vector<uint8_t>{'S', 'O', 'N', 'A', 2, 0, 0, 0, 0x1F, 0x40, 0, 0}));
    StreamHeader keyed;
    keyed.keyed = true;
    keyed.salt.fill(0x5A);
    const sona::Key key = test_key();
    const auto bytes = stream_header_bytes(keyed, &key);
    // Fields: salt (3 + 16), key kind (3 + 1), scrypt parameters (3 + 3), header tag (3 + 16).
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(bytes[5], 1);
    // Starts at the two-byte field length, 48 = 19 + 4 + 6 + 19, which counts the tag's field too.
    // Each field is a type byte, a two-byte length and its value.
    const std::vector<uint8_t> fields(bytes.begin() + 10, bytes.begin() + 41);
    EXPECT_EQ(fields, (std::vector<uint8_t>{0,    48,   1,    0,    16,   0x5A, 0x5A, 0x5A,
                                            0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                            0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 2,    0,    1,
                                            2,    3,    0,    3,    15,   8,    1}));
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 41, bytes.begin() + 44)),
              (std::vector<uint8_t>{4, 0, 16}));
    // The tag covers the 44 bytes before it, its own type and length included.
    EXPECT_EQ(sonacryptCheckTag(bytes.data(), 44, key.get(), bytes.data() + 44), 1);
    keyed.key_kind = sona::host::KeyKind::classic;
    EXPECT_EQ(stream_header_bytes(keyed, &key).size(), 54u);  // no scrypt parameters
}

// Any change to a keyed header, its key kind and key flag included, is a
// fault or fails the header's tag.
TEST(StreamFile, EveryHeaderBitIsAuthenticated) {
    const Sample s = sample_stream(true);
    const sona::Key key = test_key();
    ASSERT_TRUE(read_all(s.bytes, false, &key).header_authentic);
    // The 60 bytes are the whole keyed header, tag included.
    for (size_t bit = 0; bit < 8 * 60; ++bit) {
        std::vector<uint8_t> bad = s.bytes;
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        const Read r = read_all(bad, false, &key);
        // A header that still reads must also still say it is keyed. Otherwise a flipped key flag
        // could turn the stream into an unkeyed one, for which nobody would check a tag.
        EXPECT_TRUE(!r.header_ok || (r.header.keyed && !r.header_authentic)) << "bit " << bit;
    }
}

TEST(StreamFile, EndRecordLayout) {
    std::vector<uint8_t> end;
    append_end_record(end, {0x0102, 0x030405}, nullptr);
    // A record length of 0 marks the end, which is free for this use because append_record refuses
    // empty packets. Then come the length of what follows, 16, and two counts of eight bytes each,
    // high byte first.
    EXPECT_EQ(end,
              (std::vector<uint8_t>{0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 3, 4, 5}));
    const sona::Key key = test_key();
    std::vector<uint8_t> tagged_end;
    append_end_record(tagged_end, {0x0102, 0x030405}, &key);
    ASSERT_EQ(tagged_end.size(), 36u);
    // The 16 bytes of counts plus a 16-byte tag. The tag covers the 20 bytes before it, so this
    // length must be in place before the tag is computed.
    EXPECT_EQ(tagged_end[3], 32);
    EXPECT_EQ(sonacryptCheckTag(tagged_end.data(), 20, key.get(), tagged_end.data() + 20), 1);
}

TEST(StreamFile, RecordsReadBackExactly) {
    for (bool keyed : {false, true}) {
        const Sample s = sample_stream(keyed);
        const sona::Key key = test_key();
        // The key is passed for the unkeyed stream as well: having a key must not make a stream
        // without tags count as authentic.
        const Read r = read_all(s.bytes, false, &key);
        ASSERT_TRUE(r.header_ok);
        EXPECT_FALSE(r.fault) << r.fault->what;
        EXPECT_EQ(r.header.keyed, keyed);
        EXPECT_EQ(r.header.version, 2);
        if (keyed) {
            EXPECT_EQ(r.header.salt, kSalt);
        }
        ASSERT_EQ(r.records, s.packets);
        // An offset points at a record's length bytes, not at its packet.
        EXPECT_EQ(r.offsets, std::vector<uint64_t>(s.offsets.begin(), s.offsets.end()));
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->packets, 4u);
        EXPECT_EQ(r.end->samples, 1234u);
        EXPECT_EQ(r.authentic, keyed);
        EXPECT_EQ(r.header_authentic, keyed);
    }
}

TEST(StreamFile, ForgedOrForeignEndRecordFailsItsTag) {
    Sample s = sample_stream(true);
    // The lowest byte of the count, so 1234 becomes 1235. The record is still well formed and the
    // reader reports no fault; only the tag shows the change.
    s.bytes[s.end_offset + 19] ^= 1;  // the sample count
    const sona::Key key = test_key();
    const Read r = read_all(s.bytes, false, &key);
    EXPECT_FALSE(r.fault);
    EXPECT_FALSE(r.authentic);
    auto other_bytes = kKeyBytes;
    other_bytes[0] ^= 1;
    const sona::Key other = sona::Key::secure(other_bytes);
    const Read foreign = read_all(sample_stream(true).bytes, false, &other);
    EXPECT_FALSE(foreign.authentic);
    EXPECT_FALSE(foreign.header_authentic);
}

TEST(StreamFile, RecordLengthsAreBounded) {
    std::vector<uint8_t> stream;
    EXPECT_FALSE(append_record(stream, {}));
    // 65535 is the largest length two bytes can hold. A refused packet must leave the stream
    // untouched, or a reader would lose its place in the records after it.
    EXPECT_FALSE(append_record(stream, std::vector<uint8_t>(65536)));
    EXPECT_TRUE(stream.empty());
    EXPECT_TRUE(append_record(stream, std::vector<uint8_t>(65535)));
    EXPECT_EQ(stream.size(), 65537u);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xFF);
}

// Every cut short of the whole file is a fault, at a record boundary too:
// the whole records before it are kept and the fault names where the broken
// part starts; nothing is read past the end (the sanitizers watch). Read as
// a capture still being written, the same cuts are no fault.
TEST(StreamFile, TruncationAtEveryLength) {
    const Sample s = sample_stream(true);
    const size_t header = 60;
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
        const std::vector<uint8_t> part(s.bytes.begin(),
                                        s.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const Read r = read_all(part);
        // Counts the records that lie wholly before the cut. At cut 100 the first ends at 60 + 2 +
        // 36 = 98 and counts, the second would end at 101 and does not, so the fault belongs at
        // 98, where the second starts.
        size_t whole = 0;
        while (whole < s.offsets.size() && s.offsets[whole] + 2 + s.packets[whole].size() <= cut)
            ++whole;
        SCOPED_TRACE(cut);
        EXPECT_EQ(r.header_ok, cut >= header);
        EXPECT_EQ(r.records.size(), whole);
        ASSERT_TRUE(r.fault);
        EXPECT_FALSE(r.end);
        // At these cuts no record is broken, and the only thing wrong is that the end record has
        // not come.
        const bool on_boundary = cut == header ||
                                 std::ranges::find(s.offsets, cut) != s.offsets.end() ||
                                 cut == s.end_offset;
        if (cut < 4)
            EXPECT_EQ(r.fault->offset, 0u);  // no magic
        else if (cut < header)
            EXPECT_EQ(r.fault->offset, cut);  // header or its fields cut short
        else if (on_boundary)
            EXPECT_EQ(r.fault->offset, cut);  // no end record
        else if (cut > s.end_offset)
            EXPECT_EQ(r.fault->offset, s.end_offset);  // end record cut short
        else
            EXPECT_EQ(r.fault->offset, s.offsets[whole]);

        // The partial reading is checked only from a complete header on.
        if (cut < header) continue;
        const Read growing = read_all(part, true);
        EXPECT_FALSE(growing.fault);
        EXPECT_EQ(growing.records.size(), whole);
    }
}

TEST(StreamFile, FaultsStopAtTheirOffset) {
    const Sample s = sample_stream(false);
    struct Case {
        size_t at;
        uint8_t value;
        size_t offset;
    };
    // Each case changes one byte of an unkeyed stream. The fault names the start of the item at
    // fault, not the changed byte: the sample rate fills bytes 6 to 9, so a change at 8 is
    // reported at 6, and a bad field length at 10 to 11 shows up at 12, where the first field
    // would start.
    const Case header_cases[] = {
        {0, 'X', 0},   // magic
        {4, 3, 4},     // version
        {5, 0x80, 5},  // unknown flag
        {5, 0x01, 5},  // keyed without a salt
        {8, 0x3E, 6},  // sample rate 16000
        {11, 1, 12},   // a field of 1 byte where fields need 3
    };
    for (const Case &c : header_cases) {
        std::vector<uint8_t> bad = s.bytes;
        bad[c.at] = c.value;
        const Read r = read_all(bad);
        SCOPED_TRACE(c.at);
        ASSERT_TRUE(r.fault);
        EXPECT_FALSE(r.header_ok);
        EXPECT_EQ(r.fault->offset, c.offset);
        EXPECT_TRUE(r.records.empty());
    }
    // An unknown header field is not skipped: it might change what the
    // stream means.
    std::vector<uint8_t> field(s.bytes.begin(), s.bytes.begin() + 10);
    // Replaces the empty field length at bytes 10 and 11 with a length of 4 and one field of type
    // 9 holding one byte. The field starts at 12, and that is the offset the fault gives.
    field.insert(field.end(), {0, 4, 9, 0, 1, 0xEE});
    field.insert(field.end(), s.bytes.begin() + 12, s.bytes.end());
    const Read unknown = read_all(field);
    ASSERT_TRUE(unknown.fault);
    EXPECT_EQ(unknown.fault->offset, 12u);
    EXPECT_EQ(unknown.fault->what, "unknown header field 9");

    // Nothing may follow the end record. The four records before it are still delivered.
    std::vector<uint8_t> extra = s.bytes;
    extra.push_back(0);
    const Read after = read_all(extra);
    ASSERT_TRUE(after.fault);
    EXPECT_EQ(after.fault->offset, s.bytes.size());
    EXPECT_EQ(after.records.size(), 4u);

    std::vector<uint8_t> miscounted = s.bytes;
    // The lowest byte of the packet count, which fills bytes 4 to 11 of the end record. It now
    // claims 5 packets where 4 were read, and this is caught without a key.
    miscounted[s.end_offset + 11] = 5;
    const Read count = read_all(miscounted);
    ASSERT_TRUE(count.fault);
    EXPECT_EQ(count.fault->offset, s.end_offset);
}

TEST(StreamFile, VersionOneStillReads) {
    // In version 1 the salt follows the ten fixed header bytes directly, with no field length and
    // no tag. There is no end record either, so a stream that stops after a whole record is
    // complete.
    std::vector<uint8_t> v1{'S', 'O', 'N', 'A', 1, 1, 0, 0, 0x1F, 0x40};
    v1.insert(v1.end(), kSalt.begin(), kSalt.end());
    append_record(v1, packet(20, 0xC5));
    append_record(v1, packet(7, 0xC5));
    const Read r = read_all(v1);
    EXPECT_FALSE(r.fault);
    EXPECT_EQ(r.header.version, 1);
    EXPECT_EQ(r.header.salt, kSalt);
    EXPECT_EQ(r.records.size(), 2u);
    EXPECT_FALSE(r.end);
    // A record of length 0 is no end record there.
    v1.insert(v1.end(), {0, 0});
    // In version 2 the same two bytes would begin an end record.
    const Read zero = read_all(v1);
    ASSERT_TRUE(zero.fault);
    EXPECT_EQ(zero.fault->what, "record of length 0");
}

}  // namespace
