/*
 * Turns analysed speech parameters into small integer codes and packs them into frame bits, and
 * does the reverse for the decoder. Encoding runs quantise and then pack_frame, decoding
 * unpack_frame and then decode_codes, and both sides must agree on field order, widths and tables.
 * The only state carried between frames is the held pitch lag, which the caller owns.
 */
#include "codecs/lpc10/lpc10_frame.hpp"

#include <algorithm>
#include <cstdlib>

#include "numeric.hpp"

namespace sona {

int32_t vbr_lpc10_frame_length(uint8_t first) {
    const int32_t pitch = first & 0x7F;
    if (pitch == 127) return 1;
    if (pitch == 0 || pitch == 126) return 4;
    return 7;
}

}  // namespace sona

namespace sona::lpc10 {
namespace {

constexpr int32_t kSilencePitch = 127;
constexpr int32_t kVbrSilenceRms = 10;  // RMS codes below this make a 1-byte frame

// Binary search of rmst, which must run from large to small. Steps of 16 down to 1 keep j within
// 1..63 in the loop, and two neighbouring positions share a code: j = 2 and j = 3 both give 30.
int32_t rms_code(float rms) {
    const int32_t v = round_even(rms, std::numeric_limits<int32_t>::min(), 1023);
    int32_t j = 32;  // 1-based position in rmst
    for (int32_t d = 16; d >= 1; d /= 2) {
        if (v > rmst[j - 1]) j -= d;
        if (v < rmst[j - 1]) j += d;
    }
    if (v > rmst[j - 1]) j -= 1;
    return 31 - j / 2;
}

int32_t log_area_code(float rc) {
    const int32_t i = round_even(rc * 32768.0f);
    const int32_t m = std::min(std::abs(i) / 512, 63);
    return i < 0 ? -entab6[m] : entab6[m];
}

int32_t linear_code(float rc, const LinearRc &q) {
    const int32_t h = round_even(rc * 32768.0f) / 2;
    const int32_t v = round_even(static_cast<float>(h + q.offset) * q.scale, -127, 127);
    // Division rounds toward zero, so without the extra -1 small values of either sign would share
    // code 0: with divisor 4, 3 gives 0 and -3 gives -1.
    return v < 0 ? v / q.divisor - 1 : v / q.divisor;
}

int32_t sign_extend(uint32_t field, int32_t width) {
    const auto v = static_cast<int32_t>(field);
    return (v & bit[width]) ? v - (1 << width) : v;
}

}  // namespace

FrameCodes quantise(const AnalysedFrame &frame) {
    FrameCodes c{};
    // Codes 0, 1 and 2 stand for no voiced half, the second only and the first only; pitch_index
    // is then ignored.
    c.pitch = frame.voice[0] && frame.voice[1] ? entau[frame.pitch_index - 1]
                                               : 2 * frame.voice[0] + frame.voice[1];
    c.rms = rms_code(frame.rms);
    c.rc[0] = log_area_code(frame.rc[0]);
    c.rc[1] = log_area_code(frame.rc[1]);
    for (int32_t k = 2; k < kOrder; ++k) c.rc[k] = linear_code(frame.rc[k], linear_rc[k - 2]);
    return c;
}

int32_t pack_frame(const FrameCodes &codes, bool vbr, uint8_t *out) {
    uint64_t bits = 0;
    int32_t at = 0;
    const auto put = [&](int32_t value, int32_t width) {
        // The mask keeps a negative code's sign bits out of the later fields: -1 in 5 bits is
        // stored as 31.
        bits |= (static_cast<uint64_t>(static_cast<uint32_t>(value)) & ((1u << width) - 1)) << at;
        at += width;
    };
    put(codes.pitch, 7);
    put(codes.rms, 5);
    for (int32_t k = 0; k < kOrder; ++k) put(codes.rc[k], lpcbits[k]);

    int32_t length = kFrameBytes;
    // Silence is tested first, so a quiet voiced frame shrinks to 1 byte too.
    if (vbr && codes.rms < kVbrSilenceRms) {
        length = 1;
        bits = kSilencePitch;
    } else if (vbr && (codes.pitch == 0 || codes.pitch == 126)) {
        length = 4;
        bits &= 0xFFFFFFFFu;
    }
    for (int32_t b = 0; b < kFrameBytes; ++b) out[b] = static_cast<uint8_t>(bits >> (8 * b));
    return length;
}

FrameCodes unpack_frame(const uint8_t *frame, bool vbr, int32_t *length) {
    const int32_t n = vbr ? vbr_lpc10_frame_length(frame[0]) : kFrameBytes;
    uint64_t bits = 0;
    // Bytes past a short frame stay unread, and their fields decode from zero bits.
    for (int32_t b = 0; b < n; ++b) bits |= static_cast<uint64_t>(frame[b]) << (8 * b);
    if (n == 1) bits &= 0x7F;  // a silence frame: RMS and coefficients count as 0
    *length = n;

    int32_t at = 0;
    const auto take = [&](int32_t width) {
        const auto v = static_cast<uint32_t>(bits >> at) & ((1u << width) - 1);
        at += width;
        return v;
    };
    FrameCodes c{};
    c.pitch = static_cast<int32_t>(take(7));
    c.rms = static_cast<int32_t>(take(5));
    for (int32_t k = 0; k < kOrder; ++k) c.rc[k] = sign_extend(take(lpcbits[k]), lpcbits[k]);
    return c;
}

DecodedFrame decode_codes(const FrameCodes &codes, bool vbr, int32_t &held_pitch) {
    DecodedFrame f{};
    const int32_t pc = codes.pitch;
    const bool silence = vbr && pc == kSilencePitch;
    f.voice[0] = silence || pc == 0 || pc == 1 ? 0 : 1;
    f.voice[1] = silence || pc == 0 || pc == 2 ? 0 : 1;
    f.pitch = silence ? 0 : detau[pc];
    if (f.pitch < 5) f.pitch = held_pitch;
    // Only a fully voiced frame renews the held lag; a half-voiced one borrows it, since its code
    // tells the voicing alone.
    if (f.voice[0] && f.voice[1])
        held_pitch = f.pitch;
    else if (f.voice[0] != f.voice[1])
        f.pitch = held_pitch;

    // Code 31 reads entry 0 and code 0 entry 62, one entry from each pair that rms_code merges.
    f.rms = static_cast<float>(rmst[(31 - codes.rms) * 2]);

    for (int32_t k = 0; k < 2; ++k) {
        const int32_t c = codes.rc[k];
        // Negative codes past -15 count as 0, so -16, which has no positive counterpart in 5 bits,
        // cannot index beyond entry 30.
        const int32_t m = c < 0 ? (-c > 15 ? 0 : -c) : c;
        const int32_t i = c < 0 ? -detab7[2 * m] : detab7[2 * m];
        f.rc[k] = static_cast<float>(i * 128) / 16384.0f;
    }
    for (int32_t k = 2; k < kOrder; ++k) {
        const LinearRc &q = linear_rc[k - 2];
        const int32_t i = codes.rc[k] * (1 << q.shift) + q.rounding;
        const int32_t v = truncate(static_cast<float>(i) * q.decoder_scale + q.decoder_offset);
        f.rc[k] = static_cast<float>(v) / 16384.0f;
    }
    return f;
}

}  // namespace sona::lpc10
