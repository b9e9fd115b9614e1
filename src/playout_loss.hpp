// The playout buffer's loss count, as RFC 3550 counts the packets expected:
// the positions from the lowest to the highest a stream has reached. A
// packet too late to play either fills a hole of the stream (it counts as
// received, not lost) or, when its position was received already or lies
// far behind the stream's start, may be the first of a sender that started
// again: such packets are held apart until the run of late packets ends
// (they were duplicates after all) or restarts the stream (they are the new
// stream's first). So the count never falls below zero but for duplicates.
#pragma once

#include <array>
#include <cstdint>

namespace sona::playout {

struct PositionRange {
    int64_t low = 1, high = 0;  // none while high < low
    int64_t span() const { return high >= low ? high - low + 1 : 0; }
    void note(int64_t position);
};

inline constexpr int64_t kSeenPositions = 1024;  // positions remembered as received
inline constexpr int64_t kMisorder = 100;        // RFC 3550's MAX_MISORDER

struct LossCount {
    PositionRange stream, apart;
    int64_t expected_before = 0;               // of the streams before the current one
    std::array<int64_t, kSeenPositions> seen;  // the position last received in each place
};

void init_loss(LossCount &c);
// A sender that starts again: the current stream's count is closed.
void restart_loss(LossCount &c);
// A packet of the stream at `position` (duplicates included).
void note_received(LossCount &c, int64_t position);
// A packet too late to play; `first` when it starts a run of them.
void note_late(LossCount &c, int64_t position, bool first);
// The run of late packets ends: with `restarted`, its packets held apart
// begin the new stream; else they were duplicates.
void end_late_run(LossCount &c, bool restarted);
// The packets expected so far.
int64_t expected(const LossCount &c);

}  // namespace sona::playout
