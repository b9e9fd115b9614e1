// The playout buffer at another rate than 8000 samples/s: the rates it
// takes, its time constants and counters at its rate, and a stream that
// switches between a narrowband and a wideband codec, converted without a
// click or a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "robustness_support.hpp"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

// Silence, not comfort noise, where nothing plays; the decoders are the tests' own.
class PlayoutRate : public testing::Test {
    const SonaSettings saved_ = sona_state;

protected:
    PlayoutRate() { sona_state.silence = 0; }
    ~PlayoutRate() override { sona_state = saved_; }
};

// A wideband codec of the build, or 0.
int wideband_codec() {
    for (int codec : {SONA_CODEC_OPUS_WB, SONA_CODEC_G722})
        if (sonaCodecInfo(codec, nullptr)) return codec;
    return 0;
}

// 20 ms packets of `pcm` (at 8000 samples/s), the codec of each second
// taken in turn from `codecs`, from one encoder: one stream of sequence
// numbers.
Packets encode_switching(const std::vector<int16_t> &pcm, const std::vector<int> &codecs) {
    std::vector<std::vector<int16_t>> material;
    for (int codec : codecs) material.push_back(sona::test::at_codec_rate(pcm, codec));
    SonaEncState *enc = sonaNewEncState();
    Packets packets;
    for (size_t i = 0; 160 * (i + 1) <= pcm.size(); ++i) {
        const size_t which = i / 50 % codecs.size();
        if (i % 50 == 0) sonaEncStateSetCodec(enc, codecs[which]);
        const auto block = static_cast<size_t>(160 * sona::test::rate_scale(codecs[which]));
        std::vector<uint8_t> p(SONA_MAX_PACKET_BYTES_G722 + 64);
        p.resize(static_cast<size_t>(
            std::max(0, sonaPacketEncode(p.data(), static_cast<int32_t>(block),
                                         material[which].data() + i * block,
                                         static_cast<int32_t>(p.size()), nullptr, enc))));
        packets.push_back(std::move(p));
    }
    sonaDeleteEncState(enc);
    return packets;
}

struct Played {
    std::vector<int16_t> audio;
    std::vector<size_t> switches;  // where a packet of another rate than the one before played
    SonaPlayoutStats stats{};
};

// Packet i arrives at 40 + 20 i ms, but for those `lost`; 20 ms of audio is
// taken every 20 ms until a second after the last.
Played play(SonaDecState *dec, const Packets &packets, int32_t rate,
            const std::vector<size_t> &lost = {}) {
    SonaPlayout *pb = sonaNewPlayoutAtRate(dec, nullptr, rate);
    EXPECT_NE(pb, nullptr);
    Played p;
    const int32_t block = rate / 50;
    std::vector<int16_t> out(static_cast<size_t>(block));
    int32_t decoded_rate = sonaDecStateSampleRate(dec);
    for (int64_t now = 0, i = 0; now <= 40 + 20 * static_cast<int64_t>(packets.size()) + 1000;
         now += 20) {
        for (; i < static_cast<int64_t>(packets.size()) && 40 + 20 * i <= now; ++i) {
            if (std::find(lost.begin(), lost.end(), static_cast<size_t>(i)) != lost.end()) continue;
            const auto &packet = packets[static_cast<size_t>(i)];
            EXPECT_EQ(sonaPlayoutPut(pb, packet.data(), static_cast<int32_t>(packet.size()), now),
                      1);
        }
        EXPECT_EQ(sonaPlayoutGet(pb, out.data(), block, now), block);
        if (sonaDecStateSampleRate(dec) != decoded_rate) p.switches.push_back(p.audio.size());
        decoded_rate = sonaDecStateSampleRate(dec);
        p.audio.insert(p.audio.end(), out.begin(), out.end());
    }
    sonaPlayoutGetStats(pb, &p.stats);
    sonaDeletePlayout(pb);
    return p;
}

TEST_F(PlayoutRate, TakesTheRatesOfTheCodecsAndNoOthers) {
    sona::Decoder decoder = sona::Decoder::make();
    SonaDecState *dec = decoder.get();
    for (int32_t rate : {8000, 16000, 24000, 48000}) {
        SonaPlayout *pb = sonaNewPlayoutAtRate(dec, nullptr, rate);
        EXPECT_NE(pb, nullptr) << rate;
        sonaDeletePlayout(pb);
    }
    for (int32_t rate : {0, -8000, 8001, 11025, 22050, 32000, 44100, 96000})
        EXPECT_EQ(sonaNewPlayoutAtRate(dec, nullptr, rate), nullptr) << rate;
    EXPECT_EQ(sonaNewPlayoutAtRate(nullptr, nullptr, 16000), nullptr);
    // The C++ wrapper's rate.
    EXPECT_TRUE(sona::Playout(decoder, nullptr, 48000));
    EXPECT_FALSE(sona::Playout(decoder, nullptr, 44100));
}

// A GSM stream with a loss of ten packets, at 8000 and converted to 16000
// and 48000 samples/s: the counters count the same time at each rate, and
// the concealment of the loss and of the stream's end reaches silence after
// 60 ms whatever the rate.
TEST_F(PlayoutRate, TimeConstantsAndCountersFollowTheRate) {
    const Packets packets = encode_switching(sona::test::vowel(140, 4.0, 6000), {SONA_CODEC_GSM});
    std::vector<size_t> lost;
    for (size_t i = 100; i < 110; ++i) lost.push_back(i);
    SonaPlayoutStats narrowband{};
    for (int32_t rate : {8000, 16000, 48000}) {
        SCOPED_TRACE(rate);
        SonaDecState *d = sonaNewDecState();
        const Played p = play(d, packets, rate, lost);
        sonaDeleteDecState(d);
        const SonaPlayoutStats &st = p.stats;
        const int64_t per_ms = rate / 1000, scale = rate / 8000;
        EXPECT_EQ(st.concealment_events, 2);  // the loss and the end
        EXPECT_EQ(st.concealed_samples - st.silent_concealed_samples,
                  st.concealment_events * 60 * per_ms);
        if (rate == 8000) {
            narrowband = st;
            continue;
        }
        // Within the converter's delay.
        EXPECT_NEAR(static_cast<double>(st.concealed_samples),
                    static_cast<double>(narrowband.concealed_samples * scale), 5.0 * per_ms);
        EXPECT_EQ(st.total_samples_received, narrowband.total_samples_received * scale);
        EXPECT_NEAR(static_cast<double>(st.jitter_buffer_emitted_count),
                    static_cast<double>(narrowband.jitter_buffer_emitted_count * scale),
                    5.0 * per_ms);
        EXPECT_NEAR(st.jitter_buffer_delay / static_cast<double>(st.jitter_buffer_emitted_count),
                    narrowband.jitter_buffer_delay /
                        static_cast<double>(narrowband.jitter_buffer_emitted_count),
                    0.006);
        EXPECT_EQ(st.packets_lost, narrowband.packets_lost);
    }
}

// A call that changes between GSM and a wideband codec every second plays
// through a buffer at each rate without a click (no step around a change
// larger than the largest step elsewhere in the audio) or a gap (no run of
// zeros).
TEST_F(PlayoutRate, SwitchesBetweenNarrowbandAndWidebandWithoutClickOrGap) {
    const int wide = wideband_codec();
    if (!wide) GTEST_SKIP() << "no wideband codec in this build";
    const Packets packets =
        encode_switching(sona::test::vowel(140, 8.0, 6000), {SONA_CODEC_GSM, wide});
    for (int32_t rate : {8000, 16000, 24000, 48000}) {
        SCOPED_TRACE(rate);
        SonaDecState *d = sonaNewDecState();
        const Played p = play(d, packets, rate);
        sonaDeleteDecState(d);
        EXPECT_GE(p.switches.size(), 7U);
        // From the first packet played to the last, less 100 ms at each end.
        const auto per_ms = static_cast<size_t>(rate / 1000);
        const auto first = static_cast<size_t>(
            std::find_if(p.audio.begin(), p.audio.end(), [](int16_t s) { return s != 0; }) -
            p.audio.begin());
        const size_t from = first + 100 * per_ms, to = first + (packets.size() * 20 - 100) * per_ms;
        ASSERT_LT(to, p.audio.size());
        std::vector<bool> near_switch(p.audio.size());
        for (size_t at : p.switches)
            for (size_t i = at > 40 * per_ms ? at - 40 * per_ms : 0;
                 i < std::min(p.audio.size(), at + 60 * per_ms); ++i)
                near_switch[i] = true;
        int own = 0, at_switches = 0;
        size_t zeros = 0, longest_zeros = 0;
        for (size_t i = from + 1; i < to; ++i) {
            int &most = near_switch[i] ? at_switches : own;
            most = std::max(most, std::abs(p.audio[i] - p.audio[i - 1]));
            zeros = p.audio[i] == 0 ? zeros + 1 : 0;
            longest_zeros = std::max(longest_zeros, zeros);
        }
        EXPECT_GT(own, 0);
        EXPECT_LE(at_switches, own);
        EXPECT_LT(longest_zeros, per_ms) << "a gap";
        EXPECT_EQ(p.stats.concealment_events, 1);  // the stream's end
    }
}

}  // namespace
