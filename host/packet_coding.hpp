// Samples to packets and back, one packet at a time, through the library's
// packet layer, each coder with the settings given to its state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "codec_catalog.hpp"
#include "sona.hpp"
#include "stream_file.hpp"

namespace sona::host {

inline constexpr int32_t kMaxBlock = 32000;  // 4 s: packets and silence counts stay in range

// The usual samples per packet: one frame of the codec, or 20 ms (160
// samples at 8000 samples/s) for the codecs that take blocks of any length.
int32_t default_block(const CodecInfo &codec);

// Throws an argument error for a block of `count` samples the codec cannot
// code whole: 1 to kMaxBlock samples, in multiples of its block multiple
// (the frame of a frame codec, a pair of samples for ADPCM).
void check_block(const CodecInfo &codec, int64_t count);

// The samples per packet: `requested`, checked, or the default block.
int32_t choose_block(const CodecInfo &codec, std::optional<int32_t> requested);

// Room for the samples one packet of `length` bytes may decode to: one-byte
// variable-rate LPC-10 frames of 180 samples, or a silence count.
size_t decode_capacity(size_t length);

// Room for the largest packet of a block of `block` samples made with `key`
// (or no key): mu-law's one byte per sample (or a silence packet's count)
// and the key's overhead; every other codec needs less.
size_t packet_capacity(size_t block, const sona::Key *key);

// The header length of a packet made without a key.
size_t packet_header_bytes(uint8_t first_byte);

// The sequence number of a packet whose first byte says it carries one,
// read where the library writes it; none for other packets and for a packet
// too short for its header.
std::optional<uint16_t> packet_sequence(std::span<const uint8_t> packet);

// The payload length of a packet made with `key` (or no key), as the
// library counts its overhead.
size_t packet_payload_bytes(std::span<const uint8_t> packet, const SonaKey *key);

// A key of the given kind for packet_payload_bytes, for streams read
// without their pass phrase: the overhead depends on the kind alone.
const SonaKey *layout_key(KeyKind kind);

struct EncodeResult {
    size_t packets = 0;
    size_t packet_bytes = 0;   // whole packets, headers and signatures included
    size_t payload_bytes = 0;  // codec payloads alone
    double seconds = 0;        // time spent in the library
};

class PacketEncoder {
public:
    // Throws host::Error when the library cannot make the encoder.
    PacketEncoder(const CodecInfo &codec, int32_t block, const sona::Key *key);

    // Encodes one block of at most `block` samples; a short last block is
    // padded with zeros to whole frames. The packet (empty when voice
    // activation dropped the block) is valid until the next call.
    std::span<const uint8_t> encode(std::span<const int16_t> samples);
    // Samples the last packet stands for: the block with its padding.
    size_t coded_samples() const { return coded_; }
    const EncodeResult &result() const { return result_; }
    // The library's encoder, for settings of its own.
    sona::Encoder &state() { return enc_; }

private:
    sona::Encoder enc_;
    const sona::Key *key_;
    size_t pad_to_;
    std::vector<uint8_t> packet_;
    std::vector<int16_t> padded_;
    size_t coded_ = 0;
    EncodeResult result_;
};

// Packets lost at random, `fraction` of them: the same ones for the same
// seed, as `sona roundtrip --loss --seed` and Python's roundtrip lose them.
class RandomLoss {
public:
    RandomLoss(double fraction, uint32_t seed)
        : on_(fraction > 0), random_(seed), lost_(fraction) {}
    // Whether the next packet is lost.
    bool next() { return on_ && lost_(random_); }

private:
    bool on_;
    std::mt19937 random_;
    std::bernoulli_distribution lost_;
};

class PacketDecoder {
public:
    // Decodes at most as long as `max_samples` samples at 8000 samples/s
    // in all, at whatever rate the codecs decode. Throws host::Error when
    // the library cannot make the decoder.
    PacketDecoder(const sona::Key *key, uint64_t max_samples);

    // Decodes one packet; the samples (none when the packet is rejected, and
    // none past the cap), at rate(), are valid until the next call.
    std::span<const int16_t> decode(std::span<const uint8_t> packet);
    // The rate of the samples decode() and conceal() gave last: that of
    // the decoder's codec.
    int32_t rate() const { return sonaDecStateSampleRate(dec_.get()); }

    // Stands in for one lost packet of `lost` samples (sonaPacketConceal),
    // as decode. Silence fills in what concealment does not give, all of
    // it before the first packet decoded, so that what follows stays in
    // time with the input.
    std::span<const int16_t> conceal(size_t lost);

    bool capped() const { return capped_; }        // the packets went past max_samples
    size_t rejected() const { return rejected_; }  // packets that yielded no samples
    // Why: "3 forged or wrong key, 1 late packet", the library's reasons.
    std::string rejection_reasons() const;
    uint64_t samples() const { return samples_; }
    // The length of the samples decoded, in seconds, at the rates they were at.
    double duration() const { return static_cast<double>(ticks_) / kTickRate; }
    double seconds() const { return seconds_; }  // time spent in the library
    // The library's decoder, for settings of its own.
    sona::Decoder &state() { return dec_; }

private:
    std::span<const int16_t> take(int32_t m);  // the first m samples, up to the cap

    // Decoded time is counted in ticks of a clock every codec rate divides.
    static constexpr uint64_t kTickRate = 48000;

    sona::Decoder dec_;
    const sona::Key *key_;
    uint64_t max_ticks_;
    uint64_t ticks_ = 0;
    std::vector<uint8_t> packet_;
    std::vector<int16_t> out_;
    bool capped_ = false;
    size_t rejected_ = 0;
    std::array<size_t, SONA_ERROR_COUNT> reasons_{};  // rejected packets by SONA_ERROR_ code
    uint64_t samples_ = 0;
    double seconds_ = 0;
};

}  // namespace sona::host
