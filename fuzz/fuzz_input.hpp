// Reading structured values out of a fuzzer's byte string, and the input
// layouts that the fuzz targets and the seed-corpus generator share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

// A property every input must keep; a violation stops the fuzzer with a
// crash that names the property.
#define SONA_FUZZ_CHECK(condition) ::sona::fuzz::check((condition), #condition, __FILE__, __LINE__)

namespace sona::fuzz {

inline void check(bool holds, const char *what, const char *file, int line) {
    if (holds) return;
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}

// Consumes bytes from the front; reads past the end give zeros.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - pos_; }
    bool empty() const { return pos_ >= size_; }

    uint8_t peek() const { return pos_ < size_ ? data_[pos_] : 0; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t be16() {
        const uint16_t hi = byte();
        return static_cast<uint16_t>((hi << 8) | byte());
    }
    uint32_t be32() {
        const uint32_t hi = be16();
        return (hi << 16) | be16();
    }
    // Up to n bytes (fewer at the end of the input).
    std::span<const uint8_t> bytes(size_t n) {
        if (n > remaining()) n = remaining();
        std::span<const uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Packet-decoding input: one settings byte, then records of
//   flags (1 byte), capacity (2 bytes), length (2 bytes), packet bytes.
// The last record takes whatever bytes are left when its length runs past them.
namespace packet_input {
constexpr uint8_t kSilenceOn = 0x01;         // settings: comfort noise for silence packets
constexpr uint8_t kUseKey = 0x01;            // flags: decode with the fixed key
constexpr uint8_t kSign = 0x02;              // flags: the target signs the packet itself
constexpr uint8_t kNegativeCapacity = 0x04;  // flags: the capacity is passed negated
constexpr uint8_t kSecureKey = 0x08;         // flags: decode with the fixed secure key
constexpr uint8_t kSecondSender = 0x10;      // flags: the target seals as its second sender
constexpr uint8_t kConceal = 0x20;           // flags: a concealment call in place of the packet
}  // namespace packet_input

// Playout-buffer input: one settings byte, then records of an operation
// byte and its fields:
//   put:  op, arrival step (2 bytes, signed ms), length (2 bytes), packet bytes
//   get:  op, playout step (2 bytes, signed ms), count (2 bytes)
// Steps move the host's clock; a step of -32768 jumps to the far end of it.
namespace playout_input {
constexpr uint8_t kUseKey = 0x01;     // settings: the buffer checks signatures
constexpr uint8_t kSilenceOn = 0x02;  // settings: comfort noise
constexpr uint8_t kSecureKey = 0x04;  // settings: the buffer takes the fixed secure key
constexpr uint8_t kGet = 0x01;        // op: a get, else a put
constexpr uint8_t kSign = 0x02;       // op, put: the target signs (or seals) the packet itself
}  // namespace playout_input

// The sona tool's readers: one settings byte, then for the stream-file
// target the file's bytes, and for the live-receive target records of
//   op (1 byte), time step (1 byte, ms), length (2 bytes), the datagram.
// The last record takes whatever bytes are left when its length runs past them.
namespace tool_input {
constexpr uint8_t kPassphrase = 0x01;    // settings: SONA_PASSPHRASE is kPassPhrase
constexpr uint8_t kClassicKey = 0x02;    // settings: --classic-key
constexpr uint8_t kAllowUnkeyed = 0x04;  // settings: --allow-unkeyed
constexpr uint8_t kComfortNoise = 0x08;  // settings: --comfort-noise
constexpr uint8_t kPartial = 0x10;       // settings: --partial (stream files)
constexpr uint8_t kSecondPeer = 0x01;    // op: from the second address, else the first
constexpr uint8_t kRead = 0x02;          // op: a playout read of 20 ms after the datagram
}  // namespace tool_input

// The pass phrase and salt of the key the packet and playout targets use.
constexpr char kPassPhrase[] = "fuzzing pass phrase";
constexpr uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The bytes of the secure key. A record for it that the target seals holds
// the first byte, the packet counter (4 bytes, big-endian) and the payload.
constexpr uint8_t kSecureKeyBytes[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 4,
                                         3, 2, 1, 0, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8};

}  // namespace sona::fuzz
