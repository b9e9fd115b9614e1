/*
 * Counts expected packets as the width of the current stream's position range plus the widths of
 * the streams closed before it. A late packet widens that range or a separate one, which
 * end_late_run makes the next stream or drops. init_loss comes first, as it fills the table of
 * seen positions.
 */
#include "playout_loss.hpp"

#include <algorithm>
#include <limits>

namespace sona::playout {
namespace {

// The second remainder keeps the index non-negative: position -1 gives (-1 + 1024) % 1024 = 1023.
int64_t &seen_at(LossCount &c, int64_t position) {
    return c
        .seen[static_cast<size_t>(((position % kSeenPositions) + kSeenPositions) % kSeenPositions)];
}

}  // namespace

void PositionRange::note(int64_t position) {
    const bool first = span() == 0;
    low = first ? position : std::min(low, position);
    high = first ? position : std::max(high, position);
}

void init_loss(LossCount &c) {
    c = LossCount{};
    // With zeros here, position 0 would look already received.
    c.seen.fill(std::numeric_limits<int64_t>::min());
}

void restart_loss(LossCount &c) {
    c.expected_before += c.stream.span();
    c.stream = {};
}

void note_received(LossCount &c, int64_t position) {
    c.stream.note(position);
    seen_at(c, position) = position;
}

void note_late(LossCount &c, int64_t position, bool first) {
    if (first) c.apart = {};
    const bool apart = seen_at(c, position) == position || position < c.stream.low - kMisorder;
    if (apart)
        c.apart.note(position);
    else
        note_received(c, position);
}

void end_late_run(LossCount &c, bool restarted) {
    if (restarted && c.apart.span() > 0) {
        // Adds the old span to expected_before, before stream is overwritten.
        restart_loss(c);
        c.stream = c.apart;
    }
    c.apart = {};
}

int64_t expected(const LossCount &c) { return c.expected_before + c.stream.span(); }

}  // namespace sona::playout
