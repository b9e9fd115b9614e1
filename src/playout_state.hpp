// The playout buffer's record: the packets held, the playout position and
// the audio made for it, the delay estimate and the counters.
#pragma once

#include <array>
#include <cstdint>

#include "playout_delay.hpp"
#include "playout_loss.hpp"
#include "playout_packet.hpp"
#include "playout_resample.hpp"
#include "playout_stretch.hpp"
#include "sample_rate.hpp"
#include "sona.h"

namespace sona::playout {

// Samples a millisecond at 8000 samples/s; a buffer at another rate counts
// its own, and every length in samples it uses (the time constants of the
// playout, the stretching and concealment, the counters, what get writes)
// is at its rate.
constexpr double kSamplesPerMs = samples_of_ms(1);
constexpr int32_t kSlots = 128;  // packets held at most
// Audio made for one packet at most, at the fastest rate: the packet itself
// (or its stand-in) and one pitch period or a stretch of silence added.
constexpr int32_t kChunkCapacity = (kMaxPacketSamples + kMaxPeriod) * kMaxRateScale;

struct Slot {
    int64_t position = -1;  // place in the stream of the packet held or last played here
    bool held = false;      // false once played
    int32_t length = 0;
    int32_t samples = 0;  // what the packet decodes to, at the buffer's rate
    int32_t rate = 0;     // its codec's (0 for a silence packet: the decoder's when it plays)
    bool silence = false;
    decoder::Checked checked;  // what the decoder found when it arrived
    double arrival_ms = 0;
    int64_t timeline = 0;  // the packet's start on the sender's timeline, in samples
    PacketCopy bytes;      // the packet, opened
};

// What a piece of the output is made of.
enum class Audio { idle, speech, silence, concealed };

// What the counters need of the chunk being handed out.
struct CountedChunk {
    Audio kind = Audio::idle;
    double arrival_ms = -1;     // of its packet, for audio from one
    int64_t concealed_run = 0;  // samples concealed in a row before it
    int32_t emitted = 0;        // its first samples, of its packet's, that leave the buffer
    bool quiet = false;         // a stand-in that is silence or comfort noise throughout
};

}  // namespace sona::playout

struct SonaPlayout {
    SonaDecState *dec = nullptr;
    const SonaKey *key = nullptr;

    // The rate of the audio written, as a multiple of 8000 samples/s, and
    // the played samples the stretching looks back over at that rate.
    int32_t rate = sona::kNarrowbandRate;
    int32_t scale = 1;
    double samples_per_ms = sona::playout::kSamplesPerMs, ms_per_sample = 1 / samples_per_ms;
    // The most audio held, kMaxDelayMs.
    int32_t max_held_samples = static_cast<int32_t>(sona::playout::kMaxDelayMs * samples_per_ms);
    int32_t history = sona::playout::kStretchHistory;
    // Decoded audio at another rate goes through a converter, run by run:
    // the rate of the audio decoded last (0 before any), and that of the
    // last voice packet put, which a silence packet after it is taken at.
    int32_t run_rate = 0;
    int32_t put_rate = sona::kNarrowbandRate;
    sona::playout::Resamplers resamplers;
    // Audio decoded at a codec's rate, before conversion.
    std::array<int16_t, sona::playout::kMaxPacketSamples * sona::kMaxRateScale> decoded;

    std::array<sona::playout::Slot, sona::playout::kSlots> slots;
    int32_t held = 0;          // packets in the slots
    int32_t held_samples = 0;  // and the samples they decode to

    // The stream as it arrives: the furthest position seen and where it
    // starts on the sender's timeline.
    bool started = false;
    int64_t furthest = 0;
    int64_t furthest_timeline = 0;
    int32_t furthest_samples = 0;
    sona::playout::LossCount loss;
    int32_t late_run = 0;  // packets in a row refused as too late

    // The playout: the next position to play and its timeline start.
    int64_t next = 0;
    int64_t next_timeline = 0;
    int32_t packet_samples = sona::samples_of_ms(20);  // length assumed for packets never seen
    // Concealment calls made while waiting for a packet that may still
    // come; each stands in for one missing packet if it does not.
    int32_t waited_calls = 0;
    double waiting_since_ms = 0;
    sona::playout::Audio last = sona::playout::Audio::idle;
    int64_t concealed_run = 0;  // samples concealed since the last packet played

    sona::playout::DelayEstimate delay;

    // The latest times the host gave: a clock that steps back is taken as
    // one that stands still.
    double latest_arrival_ms = -1e300, latest_now_ms = -1e300;

    // The audio made: the newest chunk, which starts at `start` after at
    // least `history` samples played, and of which the part not yet handed
    // out starts at `pending`. Chunks follow each other in the array, which
    // has room for many at 8000 samples/s, so that the history is seldom
    // moved.
    std::array<int16_t, sona::playout::kStretchHistory * sona::kMaxRateScale +
                            2 * sona::playout::kChunkCapacity>
        audio;  // the first `history` zeroed when the buffer is made
    int32_t start = sona::playout::kStretchHistory;
    int32_t chunk = 0, pending = 0;
    // The counters count samples as they are handed out.
    sona::playout::CountedChunk counted;
    sona::playout::Audio handed_last = sona::playout::Audio::idle;

    int32_t rated_codec = -1;  // the codec delay.codec holds the figures of
    SonaPlayoutStats stats{};
    int32_t last_error = SONA_ERROR_NONE;  // why the last put refused its packet
};
