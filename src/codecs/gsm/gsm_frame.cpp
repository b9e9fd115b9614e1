/*
 * Turns a Frame into bytes and back through two small bit queues. pack_frame and unpack_frame
 * visit the fields in the same order with the same widths, so a change to one needs the same
 * change in the other. The widths add up to 4 + 36 + 4 * 56 = 264 bits, exactly 33 bytes, so the
 * writer needs no final flush.
 */
#include "codecs/gsm/gsm_frame.hpp"

namespace sona::gsm {
namespace {

constexpr uint32_t signature = 0xD;
constexpr std::array<int, 8> lar_bits = {6, 6, 5, 5, 4, 4, 3, 3};

class BitWriter {
public:
    explicit BitWriter(uint8_t *out) : out_(out) {}
    // At most 7 bits wait between calls. After the signature, a 6-bit 5 makes 1101000101: 0xD1
    // goes out and 01 waits.
    void put(int32_t value, int bits) {
        acc_ = acc_ << bits | (static_cast<uint32_t>(value) & ((1u << bits) - 1));
        count_ += bits;
        while (count_ >= 8) {
            count_ -= 8;
            *out_++ = static_cast<uint8_t>(acc_ >> count_);
        }
    }

private:
    uint8_t *out_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

class BitReader {
public:
    explicit BitReader(const uint8_t *in) : in_(in) {}
    int32_t get(int bits) {
        // Fetches a byte only when bits run short, so a whole frame never reads past its 33rd
        // byte.
        while (count_ < bits) {
            acc_ = acc_ << 8 | *in_++;
            count_ += 8;
        }
        count_ -= bits;
        return static_cast<int32_t>((acc_ >> count_) & ((1u << bits) - 1));
    }

private:
    const uint8_t *in_;
    uint32_t acc_ = 0;
    int count_ = 0;
};

}  // namespace

void pack_frame(const Frame &f, uint8_t *bytes) {
    BitWriter w(bytes);
    w.put(signature, 4);
    for (int i = 0; i < 8; ++i) w.put(f.LARc[i], lar_bits[i]);
    for (const Subframe &s : f.sub) {
        w.put(s.Nc, 7);
        w.put(s.bc, 2);
        w.put(s.Mc, 2);
        w.put(s.xmaxc, 6);
        for (int32_t x : s.xMc) w.put(x, 3);
    }
}

bool unpack_frame(const uint8_t *bytes, Frame &f) {
    BitReader r(bytes);
    if (static_cast<uint32_t>(r.get(4)) != signature) return false;
    for (int i = 0; i < 8; ++i) f.LARc[i] = r.get(lar_bits[i]);
    for (Subframe &s : f.sub) {
        s.Nc = r.get(7);
        s.bc = r.get(2);
        s.Mc = r.get(2);
        s.xmaxc = r.get(6);
        for (int32_t &x : s.xMc) x = r.get(3);
    }
    return true;
}

}  // namespace sona::gsm
