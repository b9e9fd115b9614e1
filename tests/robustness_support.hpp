// Helpers for the tests that cover every codec of the build: the codec ids
// it carries, their block lengths, and the decoder's sequence rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sona.h"

namespace sona::test {

// The samples per second a codec codes at: 8000 but for the wideband ones.
inline int codec_rate(int codec) {
    SonaCodecInfo info{};
    return sonaCodecInfo(codec, &info) ? info.sample_rate : 8000;
}

// How many of the codec's samples last as long as one at 8000 samples/s.
inline int rate_scale(int codec) { return std::max(1, codec_rate(codec) / 8000); }

// The samples one packet of the codec holds in these tests: one frame, or
// 20 ms for the codecs that take blocks of any length.
inline int block_length(int codec) {
    SonaEncState *enc = sonaNewEncState();
    const int frame = sonaEncStateSetCodec(enc, codec);
    sonaDeleteEncState(enc);
    return frame > 0 ? frame : 160 * rate_scale(codec);
}

// Material at 8000 samples/s brought to the codec's rate (by the library's
// linear interpolation: test material, not a measure of quality).
inline std::vector<int16_t> at_codec_rate(const std::vector<int16_t> &narrowband, int codec) {
    const int scale = rate_scale(codec);
    if (scale == 1) return narrowband;
    SonaRate *r = sonaNewRate(8000, 8000 * scale);
    std::vector<int16_t> out(narrowband.size() * static_cast<size_t>(scale));
    auto in_count = static_cast<int32_t>(narrowband.size());
    auto out_count = static_cast<int32_t>(out.size());
    sonaRateFlow(r, narrowband.data(), out.data(), &in_count, &out_count);
    sonaDeleteRate(r);
    out.resize(static_cast<size_t>(out_count));
    return out;
}

// The codec ids this build carries.
inline const std::vector<int> &codecs_with_packets() {
    static const std::vector<int> ids = [] {
        std::vector<int> found;
        for (int id = 0; id <= SONA_PACKET_CODEC_MASK; ++id)
            if (sonaCodecInfo(id, nullptr)) found.push_back(id);
        return found;
    }();
    return ids;
}

// A codec's name as a test name: "celp-4500" becomes "celp_4500".
inline std::string codec_test_name(int codec) {
    SonaCodecInfo info{};
    std::string name = sonaCodecInfo(codec, &info) ? info.name : "id_" + std::to_string(codec);
    for (char &c : name)
        if (c == '-') c = '_';
    return name;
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

inline bool is_opus(int codec) {
    return codec == SONA_CODEC_OPUS || codec == SONA_CODEC_OPUS_WB || codec == SONA_CODEC_OPUS_FB;
}
inline bool is_codec2(int codec) {
    return codec >= SONA_CODEC_CODEC2_3200 && codec <= SONA_CODEC_CODEC2_700C;
}

// Codecs whose decoders draw from a generator the whole process shares:
// Codec 2, whose library draws its phases from its own. Their output
// depends on how decoders interleave, and from packet to packet it follows
// those draws, so two runs can be compared only by length and level. Every
// other decoder draws its noise from its own state.
inline bool shares_a_process_wide_generator(int codec) { return is_codec2(codec); }

}  // namespace sona::test
