// Helpers for the tests that cover every codec of the build: the codec ids
// that produce packets, their block lengths, and the decoder's sequence rule.
#pragma once

#include <cstdint>
#include <vector>

#include "sona.h"

namespace sona::test {

// The samples one packet of the codec holds in these tests: one frame, or
// 160 samples for the codecs that take blocks of any length.
inline int block_length(int codec) {
    SonaEncState *enc = sonaNewEncState();
    const int frame = sonaEncStateSetCodec(enc, codec);
    sonaDeleteEncState(enc);
    return frame > 0 ? frame : 160;
}

// The ids 1 to 11 for which an encoder produces packets in this build;
// codec modules still missing from it are left out.
inline const std::vector<int> &codecs_with_packets() {
    static const std::vector<int> ids = [] {
        std::vector<int> found;
        for (int id = 1; id <= SONA_CODEC_VBR_LPC10; ++id) {
            SonaEncState *enc = sonaNewEncState();
            const int frame = sonaEncStateSetCodec(enc, id);
            const std::vector<int16_t> block(frame > 0 ? frame : 160, 1000);
            std::vector<uint8_t> packet(1024);
            if (sonaPacketEncode(packet.data(), static_cast<int>(block.size()), block.data(),
                                 static_cast<int>(packet.size()), nullptr, enc) > 0)
                found.push_back(id);
            sonaDeleteEncState(enc);
        }
        return found;
    }();
    return ids;
}

// What the decoder does with sequence number s after accepting q: numbers
// up to 3000 ahead (across the wrap) are accepted, as is any number further
// ahead; a late number is dropped, and one more than 3000 behind restarts
// the stream at 0.
struct SequenceOutcome {
    bool accepted;
    uint16_t last_sequence;
};
inline SequenceOutcome sequence_outcome(uint16_t q, uint16_t s) {
    constexpr int kWindow = 3000;
    if (static_cast<uint16_t>(s - q) <= kWindow || s > q) return {true, s};
    return {false, static_cast<uint16_t>(q - s > kWindow ? 0 : q)};
}

}  // namespace sona::test
