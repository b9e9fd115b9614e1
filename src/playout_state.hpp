// The playout buffer's record: the packets held, the playout position and
// the audio made for it, the delay estimate and the counters.
#pragma once

#include <array>
#include <cstdint>

#include "playout_delay.hpp"
#include "playout_loss.hpp"
#include "playout_packet.hpp"
#include "playout_stretch.hpp"
#include "sample_rate.hpp"
#include "sona.h"

namespace sona::playout {

constexpr double kSamplesPerMs = samples_of_ms(1);
constexpr int32_t kSlots = 128;  // packets held at most
// Audio made for one packet at most: the packet itself (or its stand-in)
// and one pitch period or a stretch of silence added.
constexpr int32_t kChunkCapacity = kMaxPacketSamples + kMaxPeriod;

struct Slot {
    int64_t position = -1;  // place in the stream of the packet held or last played here
    bool held = false;      // false once played
    int32_t length = 0;
    int32_t samples = 0;  // what the packet decodes to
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
};

}  // namespace sona::playout

struct SonaPlayout {
    SonaDecState *dec = nullptr;
    const SonaKey *key = nullptr;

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

    // The audio made: the last kStretchHistory samples, then the newest
    // chunk, of which the part not yet handed out starts at `pending`.
    std::array<int16_t, sona::playout::kStretchHistory + sona::playout::kChunkCapacity> audio{};
    int32_t chunk = 0, pending = 0;
    // The counters count samples as they are handed out.
    sona::playout::CountedChunk counted;
    sona::playout::Audio handed_last = sona::playout::Audio::idle;

    SonaPlayoutStats stats{};
    int32_t last_error = SONA_ERROR_NONE;  // why the last put refused its packet
};
