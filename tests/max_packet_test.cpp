// The largest-packet sizes of sona.h against real encodes: a buffer of the
// stated size takes every block of up to 60 ms (SONA_MAX_BLOCK_SAMPLES
// samples at 8000 samples/s, as many more as a faster codec's rate asks)
// under either kind of key; the longest block needs all of it under a secure
// key, and all but what a secure key adds beyond a classic one under that.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "packet_support.hpp"
#include "robustness_support.hpp"
#include "sona.h"
#include "support/signals.hpp"

namespace {

struct Limit {
    int32_t codec;
    int32_t bytes;
};

constexpr std::array kLimits = {
    Limit{SONA_CODEC_LPC10, SONA_MAX_PACKET_BYTES_LPC10},
    Limit{SONA_CODEC_LPC, SONA_MAX_PACKET_BYTES_LPC},
    Limit{SONA_CODEC_GSM, SONA_MAX_PACKET_BYTES_GSM},
    Limit{SONA_CODEC_ADPCM, SONA_MAX_PACKET_BYTES_ADPCM},
    Limit{SONA_CODEC_ULAW, SONA_MAX_PACKET_BYTES_ULAW},
    Limit{SONA_CODEC_OPENLPC_1400, SONA_MAX_PACKET_BYTES_OPENLPC_1400},
    Limit{SONA_CODEC_OPENLPC_1800, SONA_MAX_PACKET_BYTES_OPENLPC_1800},
    Limit{SONA_CODEC_CELP_4500, SONA_MAX_PACKET_BYTES_CELP_4500},
    Limit{SONA_CODEC_CELP_3000, SONA_MAX_PACKET_BYTES_CELP_3000},
    Limit{SONA_CODEC_CELP_2300, SONA_MAX_PACKET_BYTES_CELP_2300},
    Limit{SONA_CODEC_VBR_LPC10, SONA_MAX_PACKET_BYTES_VBR_LPC10},
    Limit{SONA_CODEC_OPUS, SONA_MAX_PACKET_BYTES_OPUS},
    Limit{SONA_CODEC_CODEC2_3200, SONA_MAX_PACKET_BYTES_CODEC2_3200},
    Limit{SONA_CODEC_CODEC2_2400, SONA_MAX_PACKET_BYTES_CODEC2_2400},
    Limit{SONA_CODEC_CODEC2_1200, SONA_MAX_PACKET_BYTES_CODEC2_1200},
    Limit{SONA_CODEC_CODEC2_700C, SONA_MAX_PACKET_BYTES_CODEC2_700C},
    Limit{SONA_CODEC_OPUS_WB, SONA_MAX_PACKET_BYTES_OPUS_WB},
    Limit{SONA_CODEC_OPUS_FB, SONA_MAX_PACKET_BYTES_OPUS_FB},
    Limit{SONA_CODEC_G722, SONA_MAX_PACKET_BYTES_G722},
};

static_assert(std::ranges::all_of(kLimits,
                                  [](Limit l) { return l.bytes <= SONA_MAX_PACKET_BYTES; }) &&
              SONA_MAX_PACKET_BYTES_SILENCE <= SONA_MAX_PACKET_BYTES);

// Block lengths around every frame length, up to the longest block.
constexpr std::array kBlocks = {1, 159, 160, 179, 180, 240, 250, 320, 359, 360, 479, 480};
static_assert(kBlocks.back() == SONA_MAX_BLOCK_SAMPLES);
static_assert(SONA_MAX_WIDE_BLOCK_SAMPLES == 6 * SONA_MAX_BLOCK_SAMPLES);

// A classic key adds a 4-byte signature; a secure key adds the most.
constexpr int32_t kClassicBelowMax = SONA_SECURE_OVERHEAD - 4;

class MaxPacket : public sona::test::PacketTest {
protected:
    static constexpr std::array<uint8_t, 32> kKeyBytes{7};
    SonaKey *classic = sonacryptNewKey("largest packets", nullptr);
    SonaKey *secure = sonacryptNewSecureKeyFromBytes(kKeyBytes.data());
    std::vector<int16_t> speech = sona::test::speech_like(0.5);
    void SetUp() override {
        ASSERT_TRUE(classic && secure && enc);
        sonaHint(SONA_HINT_SEQUENCE, 1);
    }
    void TearDown() override {
        sonacryptDeleteKey(classic);
        sonacryptDeleteKey(secure);
        PacketTest::TearDown();
    }
    int32_t encode_block(const std::vector<int16_t> &in, int32_t n, int32_t capacity,
                         const SonaKey *key) {
        std::vector<uint8_t> packet(static_cast<size_t>(capacity));
        return sonaPacketEncode(packet.data(), n, in.data(), capacity, key, enc);
    }
};

TEST_F(MaxPacket, EveryBlockFitsAndTheLongestNeedsTheRoom) {
    for (const Limit &limit : kLimits) {
        SCOPED_TRACE(limit.codec);
        ASSERT_GE(sonaEncStateSetCodec(enc, limit.codec), 0);
        const int32_t scale = sona::test::rate_scale(limit.codec);
        const int32_t longest = SONA_MAX_BLOCK_SAMPLES * scale;
        if (encode_block(speech, longest, 4096, nullptr) == 0) continue;  // codec not built
        for (const SonaKey *key : {classic, secure}) {
            for (const int32_t b : kBlocks) {
                for (const int32_t n : {b, b * scale}) {
                    // A block that makes a packet in plenty of room makes one in the stated room.
                    const bool makes_packet = encode_block(speech, n, 4096, key) > 0;
                    const int32_t length = encode_block(speech, n, limit.bytes, key);
                    EXPECT_LE(length, limit.bytes) << n << " samples";
                    EXPECT_EQ(length > 0, makes_packet) << n << " samples";
                }
            }
        }
        EXPECT_EQ(encode_block(speech, longest, limit.bytes - 1, secure), 0);
        const int32_t classic_max = limit.bytes - kClassicBelowMax;
        EXPECT_GT(encode_block(speech, longest, classic_max, classic), 0);
        EXPECT_EQ(encode_block(speech, longest, classic_max - 1, classic), 0);
    }
}

TEST_F(MaxPacket, SilencePacket) {
    sonaHint(SONA_HINT_VOX, 1);
    sonaHint(SONA_HINT_SILENCE, 1);
    ASSERT_EQ(sonaEncStateSetCodec(enc, SONA_CODEC_ULAW), 0);
    const std::vector<int16_t> quiet(SONA_MAX_BLOCK_SAMPLES, 0);
    EXPECT_EQ(encode_block(quiet, SONA_MAX_BLOCK_SAMPLES, SONA_MAX_PACKET_BYTES_SILENCE, classic),
              SONA_MAX_PACKET_BYTES_SILENCE - kClassicBelowMax);
    EXPECT_EQ(encode_block(quiet, SONA_MAX_BLOCK_SAMPLES, SONA_MAX_PACKET_BYTES_SILENCE, secure),
              SONA_MAX_PACKET_BYTES_SILENCE);
}

}  // namespace
