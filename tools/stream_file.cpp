#include "stream_file.hpp"

#include <algorithm>

namespace sona::tool {
namespace {

constexpr size_t kFixedHeader = 10;  // magic, version, flags, sample rate

uint32_t read_be32(std::span<const uint8_t> b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace

std::vector<uint8_t> stream_header_bytes(const StreamHeader &header) {
    std::vector<uint8_t> out(kStreamMagic.begin(), kStreamMagic.end());
    out.push_back(kStreamVersion);
    out.push_back(header.keyed ? kStreamKeyed : 0);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(header.sample_rate >> shift));
    if (header.keyed) out.insert(out.end(), header.salt.begin(), header.salt.end());
    return out;
}

bool append_record(std::vector<uint8_t> &stream, std::span<const uint8_t> packet) {
    if (packet.empty() || packet.size() > kMaxRecord) return false;
    stream.push_back(static_cast<uint8_t>(packet.size() >> 8));
    stream.push_back(static_cast<uint8_t>(packet.size() & 0xFF));
    stream.insert(stream.end(), packet.begin(), packet.end());
    return true;
}

ParsedStream parse_stream(std::span<const uint8_t> bytes) {
    ParsedStream s;
    const auto fail = [&](size_t offset, std::string what) {
        s.fault = StreamFault{offset, std::move(what)};
        return std::move(s);
    };
    if (bytes.size() < kStreamMagic.size() ||
        !std::equal(kStreamMagic.begin(), kStreamMagic.end(), bytes.begin()))
        return fail(0, "not a Sona packet stream (no SONA magic)");
    if (bytes.size() < kFixedHeader) return fail(bytes.size(), "truncated stream header");
    if (bytes[4] != kStreamVersion)
        return fail(4, "unsupported stream format version " + std::to_string(bytes[4]));
    const uint8_t flags = bytes[5];
    if (flags & ~kStreamKeyed) return fail(5, "unknown stream header flags");
    s.header.keyed = (flags & kStreamKeyed) != 0;
    s.header.sample_rate = read_be32(bytes.subspan(6, 4));
    if (s.header.sample_rate != kStreamRate)
        return fail(6, "unsupported sample rate " + std::to_string(s.header.sample_rate));
    size_t at = kFixedHeader;
    if (s.header.keyed) {
        if (bytes.size() < at + s.header.salt.size()) return fail(bytes.size(), "truncated salt");
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), s.header.salt.size(),
                    s.header.salt.begin());
        at += s.header.salt.size();
    }
    s.header_ok = true;

    while (at < bytes.size()) {
        if (bytes.size() - at < 2) return fail(at, "truncated record length");
        const size_t length = static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
        if (length == 0) return fail(at, "record of length 0");
        if (bytes.size() - at - 2 < length)
            return fail(at, "truncated record: " + std::to_string(length) + " bytes announced, " +
                                std::to_string(bytes.size() - at - 2) + " present");
        s.offsets.push_back(at);
        s.records.push_back(bytes.subspan(at + 2, length));
        at += 2 + length;
    }
    return s;
}

}  // namespace sona::tool
