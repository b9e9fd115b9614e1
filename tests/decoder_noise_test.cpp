// Decoding is a function of a decoder's packets alone: decoders of every
// codec (the noise-drawing OpenLPC, LPC and LPC-10 among them, and comfort
// noise for silence packets) in 16 threads at once give, each, the samples
// of a run on its own, while salts are made in between. Codec 2 aside:
// libcodec2 draws its phases from one generator for the whole process.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

Packets packets_of(int codec) {
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    const int frame = sona::test::block_length(codec);
    sonaEncStateHint(enc, SONA_HINT_VOX, 1);  // quiet stretches become silence packets
    sonaEncStateHint(enc, SONA_HINT_SILENCE, 1);
    const auto speech = sona::test::speech_like(2.0);
    Packets out;
    for (size_t at = 0; at + static_cast<size_t>(frame) <= speech.size(); at += frame) {
        std::vector<uint8_t> p(4096);
        p.resize(static_cast<size_t>(
            std::max(0, sonaPacketEncode(p.data(), frame, speech.data() + at,
                                         static_cast<int>(p.size()), nullptr, enc))));
        if (!p.empty()) out.push_back(std::move(p));
    }
    sonaDeleteEncState(enc);
    return out;
}

std::vector<int16_t> decode_all(const Packets &packets, bool salts) {
    SonaDecState *dec = sonaNewDecState();
    sonaDecStateHint(dec, SONA_HINT_SILENCE, 1);  // comfort noise
    std::vector<int16_t> out, block(SONA_MAX_WIDE_BLOCK_SAMPLES);
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> p = packets[i];
        const int n = sonaPacketDecode(p.data(), static_cast<int>(p.size()), block.data(),
                                       static_cast<int>(block.size()), nullptr, dec);
        out.insert(out.end(), block.begin(), block.begin() + std::max(n, 0));
        if (salts && i % 8 == 0) sonacryptDeleteSalt(sonacryptNewSalt());
    }
    sonaDeleteDecState(dec);
    return out;
}

TEST(DecoderNoise, SixteenThreadsDecodeAsOneRunEach) {
    for (int codec : sona::test::codecs_with_packets()) {
        if (sona::test::is_codec2(codec)) continue;
        SCOPED_TRACE(codec);
        const Packets packets = packets_of(codec);
        const std::vector<int16_t> alone = decode_all(packets, false);
        ASSERT_FALSE(alone.empty());
        EXPECT_EQ(decode_all(packets, true), alone);  // a second decoder, the same noise
        std::vector<std::vector<int16_t>> got(16);
        std::vector<std::thread> threads;
        for (auto &g : got) threads.emplace_back([&] { g = decode_all(packets, true); });
        for (auto &t : threads) t.join();
        for (const auto &g : got) EXPECT_EQ(g, alone);
    }
}

}  // namespace
