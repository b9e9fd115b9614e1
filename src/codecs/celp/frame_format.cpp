/*
 * Packs a frame's indices into bytes and unpacks them again through two small bit cursors. Both
 * directions visit the LSP indices and then the subframes in the same order, with widths from
 * sbits and pbits. The bytes carry no markers, so a change of order or width must be made in both
 * functions.
 */
#include "codecs/celp/frame_format.hpp"

#include <algorithm>

namespace sona::celp {
namespace {

class BitWriter {
public:
    explicit BitWriter(uint8_t *out) : out_(out) { std::fill(out, out + kFrameBytes, 0); }
    void put(int value, int width) {
        // Bits above width are dropped, and the OR relies on the bytes cleared by the constructor.
        // A 5-bit value put at pos_ 6 takes bits 6 and 7 of byte 0, then bits 0 to 2 of byte 1.
        for (int i = 0; i < width; ++i, ++pos_)
            if ((value >> i) & 1) out_[pos_ / 8] |= static_cast<uint8_t>(1u << (pos_ % 8));
    }

private:
    uint8_t *out_;
    int pos_ = 0;
};

class BitReader {
public:
    explicit BitReader(const uint8_t *in) : in_(in) {}
    int get(int width) {
        int value = 0;
        for (int i = 0; i < width; ++i, ++pos_) value |= ((in_[pos_ / 8] >> (pos_ % 8)) & 1) << i;
        return value;
    }

private:
    const uint8_t *in_;
    int pos_ = 0;
};

}  // namespace

void pack_frame(const FrameFields &f, uint8_t *out) {
    BitWriter bits(out);
    for (int i = 0; i < kOrder; ++i) bits.put(f.lsp[i], sbits[i]);
    for (int s = 0; s < kSubframes; ++s) {
        const SubframeFields &sf = f.sub[s];
        bits.put(sf.delay, absolute_delay(s) ? pbits[0] : pbits[1]);
        bits.put(sf.pitch_gain, pbits[2]);
        bits.put(sf.code, pbits[3]);
        bits.put(sf.cb_gain, pbits[4]);
    }
}

FrameFields unpack_frame(const uint8_t *in) {
    BitReader bits(in);
    FrameFields f;
    for (int i = 0; i < kOrder; ++i) f.lsp[i] = bits.get(sbits[i]);
    for (int s = 0; s < kSubframes; ++s) {
        SubframeFields &sf = f.sub[s];
        sf.delay = bits.get(absolute_delay(s) ? pbits[0] : pbits[1]);
        sf.pitch_gain = bits.get(pbits[2]);
        sf.code = bits.get(pbits[3]);
        sf.cb_gain = bits.get(pbits[4]);
    }
    return f;
}

}  // namespace sona::celp
