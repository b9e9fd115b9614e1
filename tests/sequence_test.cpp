#include "packet_support.hpp"

namespace {

using Sequence = sona::test::PacketTest;

// A mu-law packet of four samples with sequence number s.
std::vector<uint8_t> packet(int s) {
    return {
        0x40 | SONA_CODEC_ULAW, static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s), 1, 2, 3, 4};
}

TEST_F(Sequence, DuplicatesDecodeLatePacketsDropAndGapsMoveOn) {
    struct Step {
        int s;
        bool decoded;
    };
    const Step steps[] = {
        {10, true},    {10, true},   // duplicate decodes again
        {11, true},    {13, true},   // gap: reset, then decode
        {9, false},    {12, false},  // late packets are dropped
        {5000, true},                // far ahead: reset and decode
        {1000, false},               // far behind: reset, restart at 0, drop
        {0, true},     {1, true},
    };
    for (const auto &st : steps)
        EXPECT_EQ(decode(packet(st.s)).size(), st.decoded ? 4u : 0u) << "sequence " << st.s;
}

TEST_F(Sequence, InOrderPacketsCrossTheWrap) {
    for (int s : {65534, 65535, 0, 1}) EXPECT_EQ(decode(packet(s)).size(), 4u) << s;
    // Lost packets across the wrap still count as ahead.
    for (int s : {65000, 100, 3100}) EXPECT_EQ(decode(packet(s)).size(), 4u) << s;
    EXPECT_TRUE(decode(packet(3099)).empty());
}

TEST_F(Sequence, BackwardJumpBeyondTheWindowRestarts) {
    EXPECT_EQ(decode(packet(20000)).size(), 4u);
    EXPECT_TRUE(decode(packet(16999)).empty());  // 3001 back: restart at 0
    EXPECT_EQ(decode(packet(0)).size(), 4u);
    EXPECT_EQ(decode(packet(20000)).size(), 4u);
    EXPECT_TRUE(decode(packet(17000)).empty());  // 3000 back: only late
    EXPECT_TRUE(decode(packet(1)).empty()) << "still at 20000";
}

TEST_F(Sequence, FreshDecoderAcceptsAnyFirstNumber) {
    EXPECT_EQ(decode(packet(7)).size(), 4u);
    EXPECT_EQ(decode(packet(8)).size(), 4u);
}

}  // namespace
