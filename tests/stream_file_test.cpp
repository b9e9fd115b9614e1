#include "stream_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using sona::tool::append_record;
using sona::tool::parse_stream;
using sona::tool::stream_header_bytes;
using sona::tool::StreamHeader;

std::vector<uint8_t> packet(size_t length, uint8_t first) {
    std::vector<uint8_t> p(length);
    std::iota(p.begin(), p.end(), first);
    return p;
}

struct Sample {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<size_t> offsets;
};

Sample sample_stream(bool keyed) {
    StreamHeader h;
    h.keyed = keyed;
    std::iota(h.salt.begin(), h.salt.end(), uint8_t{0xA0});
    Sample s{stream_header_bytes(h),
             {packet(36, 0x43), packet(1, 0x05), packet(300, 0xC5), packet(9, 0xDF)},
             {}};
    for (const auto &p : s.packets) {
        s.offsets.push_back(s.bytes.size());
        EXPECT_TRUE(append_record(s.bytes, p));
    }
    return s;
}

TEST(StreamFile, HeaderLayout) {
    EXPECT_EQ(stream_header_bytes({}),
              (std::vector<uint8_t>{'S', 'O', 'N', 'A', 1, 0, 0, 0, 0x1F, 0x40}));
    StreamHeader keyed;
    keyed.keyed = true;
    keyed.salt.fill(0x5A);
    const auto bytes = stream_header_bytes(keyed);
    ASSERT_EQ(bytes.size(), 26u);
    EXPECT_EQ(bytes[5], 1);
    EXPECT_EQ(bytes[25], 0x5A);
}

TEST(StreamFile, RecordsReadBackExactly) {
    for (bool keyed : {false, true}) {
        const Sample s = sample_stream(keyed);
        const auto parsed = parse_stream(s.bytes);
        ASSERT_TRUE(parsed.header_ok);
        EXPECT_FALSE(parsed.fault);
        EXPECT_EQ(parsed.header.keyed, keyed);
        if (keyed) {
            EXPECT_EQ(parsed.header.salt[15], 0xAF);
        }
        ASSERT_EQ(parsed.records.size(), s.packets.size());
        for (size_t i = 0; i < s.packets.size(); ++i) {
            EXPECT_TRUE(std::ranges::equal(parsed.records[i], s.packets[i]));
            EXPECT_EQ(parsed.offsets[i], s.offsets[i]);
        }
    }
}

TEST(StreamFile, RecordLengthsAreBounded) {
    std::vector<uint8_t> stream;
    EXPECT_FALSE(append_record(stream, {}));
    EXPECT_FALSE(append_record(stream, std::vector<uint8_t>(65536)));
    EXPECT_TRUE(stream.empty());
    EXPECT_TRUE(append_record(stream, std::vector<uint8_t>(65535)));
    EXPECT_EQ(stream.size(), 65537u);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xFF);
}

// Every cut keeps the whole records before it and reports where the broken
// one starts; nothing is read past the end (the sanitizers watch).
TEST(StreamFile, TruncationAtEveryLength) {
    const Sample s = sample_stream(true);
    for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
        const std::vector<uint8_t> part(s.bytes.begin(),
                                        s.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto parsed = parse_stream(part);
        size_t whole = 0;
        while (whole < s.offsets.size() && s.offsets[whole] + 2 + s.packets[whole].size() <= cut)
            ++whole;
        SCOPED_TRACE(cut);
        EXPECT_EQ(parsed.header_ok, cut >= 26);
        EXPECT_EQ(parsed.records.size(), whole);
        const bool on_boundary = cut == 26 || std::ranges::find(s.offsets, cut) != s.offsets.end();
        ASSERT_EQ(parsed.fault.has_value(), !on_boundary);
        if (on_boundary) continue;
        if (cut < 4)
            EXPECT_EQ(parsed.fault->offset, 0u);  // no magic
        else if (cut < 26)
            EXPECT_EQ(parsed.fault->offset, cut);  // header or salt cut short
        else
            EXPECT_EQ(parsed.fault->offset, s.offsets[whole]);
    }
}

TEST(StreamFile, FaultsStopAtTheirOffset) {
    const Sample s = sample_stream(false);
    struct Case {
        size_t at;
        uint8_t value;
        size_t offset;
    };
    const Case header_cases[] = {
        {0, 'X', 0},   // magic
        {4, 2, 4},     // version
        {5, 0x80, 5},  // unknown flag
        {8, 0x3E, 6},  // sample rate 16000
    };
    for (const Case &c : header_cases) {
        std::vector<uint8_t> bad = s.bytes;
        bad[c.at] = c.value;
        const auto parsed = parse_stream(bad);
        SCOPED_TRACE(c.at);
        ASSERT_TRUE(parsed.fault);
        EXPECT_FALSE(parsed.header_ok);
        EXPECT_EQ(parsed.fault->offset, c.offset);
        EXPECT_TRUE(parsed.records.empty());
    }
    std::vector<uint8_t> zero = s.bytes;
    zero[s.offsets[1]] = 0;
    zero[s.offsets[1] + 1] = 0;
    const auto parsed = parse_stream(zero);
    ASSERT_TRUE(parsed.fault);
    EXPECT_EQ(parsed.fault->offset, s.offsets[1]);
    EXPECT_EQ(parsed.fault->what, "record of length 0");
    EXPECT_EQ(parsed.records.size(), 1u);
}

}  // namespace
