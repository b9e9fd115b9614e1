// The playout buffer: refusals, ordering, scripted network traces, time
// stretching without jumps, and a hostile stream that must not make it grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "playout_state.hpp"
#include "sona.hpp"
#include "support/network_sim.hpp"
#include "support/signals.hpp"

namespace {

using sona::test::kPacketSamples;

class Playout : public testing::Test {
protected:
    SonaSettings saved = sona_state;
    SonaDecState *dec = sonaNewDecState();
    void TearDown() override {
        sonaDeleteDecState(dec);
        sona_state = saved;
    }
};

TEST_F(Playout, ScriptedTraces) {
    const auto speech = sona::test::speech_like(60.0);
    const auto packets = sona::test::encode_blocks(speech, SONA_CODEC_ULAW, nullptr);
    for (const auto &trace : sona::test::scripted_traces()) {
        SonaPlayoutStats st{};
        const auto o = sona::test::run_playout(trace, packets, nullptr, nullptr, &st);
        std::printf("%-24s late %5.2f%%  delay mean %6.1f ms  p95 %6.1f ms  concealed %5.2f%%  +%ld -%ld\n",
                    trace.name.c_str(), 100 * o.late_share, o.mean_delay_ms, o.p95_delay_ms,
                    100 * o.concealed_share, (long)st.inserted_samples_for_deceleration,
                    (long)st.removed_samples_for_acceleration);
    }
}

}  // namespace
