/*
 * Turns blocks of samples into packets and packets back into samples, timing the library calls and
 * counting what they give. PacketEncoder relies on a block length that check_block accepts, since
 * its buffers are sized from it. In PacketDecoder, decoded and concealed samples both pass through
 * take(), which applies the cap and advances the count of decoded time. Both coders return views
 * of their own buffers and hold the key by pointer, so the key must outlive them.
 */
#include "packet_coding.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "host_error.hpp"

namespace sona::host {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time from distorting the totals.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int32_t default_block(const CodecInfo &codec) {
    return codec.frame_samples > 0 ? codec.frame_samples : codec.sample_rate / 50;
}

void check_block(const CodecInfo &codec, int64_t count) {
    // Zero would pass the multiple test below, so the range test has to reject it.
    if (count < 1 || count > kMaxBlock)
        throw argument_error("a block is 1 to " + std::to_string(kMaxBlock) + " samples, not " +
                             std::to_string(count));
    if (count % codec.block_multiple != 0)
        throw argument_error(std::string(codec.name) + " codes blocks of a multiple of " +
                             std::to_string(codec.block_multiple) + " samples, not " +
                             std::to_string(count));
}

int32_t choose_block(const CodecInfo &codec, std::optional<int32_t> requested) {
    if (!requested) return default_block(codec);
    check_block(codec, *requested);
    return *requested;
}

size_t decode_capacity(size_t length) { return 180 * length + 32768; }

size_t packet_capacity(size_t block, const sona::Key *key) {
    // The 1 counts a sequence number in, whether or not the encoder is set to write one.
    return std::max<size_t>(block, 2) +
           static_cast<size_t>(sonaPacketOverhead(key ? key->get() : nullptr, 1));
}

size_t packet_header_bytes(uint8_t first_byte) {
    return static_cast<size_t>(sonaPacketOverhead(nullptr, first_byte & SONA_PACKET_SEQUENCE));
}

std::optional<uint16_t> packet_sequence(std::span<const uint8_t> packet) {
    // The size test comes before the reads below, so a truncated header yields no number.
    if (packet.empty() || !(packet[0] & SONA_PACKET_SEQUENCE) ||
        packet.size() < packet_header_bytes(SONA_PACKET_SEQUENCE))
        return std::nullopt;
    // The number follows the first byte, the whole header of a packet without one.
    const size_t at = packet_header_bytes(0);
    // High byte first: 0x12 then 0x34 gives 0x1234.
    return static_cast<uint16_t>(packet[at] << 8 | packet[at + 1]);
}

size_t packet_payload_bytes(std::span<const uint8_t> packet, const SonaKey *key) {
    if (packet.empty()) return 0;
    const auto overhead =
        static_cast<size_t>(sonaPacketOverhead(key, packet[0] & SONA_PACKET_SEQUENCE));
    // A packet no longer than its overhead gives 0, where the unsigned subtraction could wrap.
    return packet.size() > overhead ? packet.size() - overhead : 0;
}

// Both keys are built on the first call and last until the program ends, so the caller never frees
// the pointer.
const SonaKey *layout_key(KeyKind kind) {
    static const sona::Key classic("");
    static const sona::Key secure = sona::Key::secure(std::array<uint8_t, 32>{});
    return (kind == KeyKind::secure ? secure : classic).get();
}

PacketEncoder::PacketEncoder(const CodecInfo &codec, int32_t block, const sona::Key *key)
    : enc_(sona::Encoder::make()),
      key_(key),
      pad_to_(static_cast<size_t>(codec.block_multiple)),
      packet_(packet_capacity(static_cast<size_t>(block), key)),
      padded_(static_cast<size_t>(block)) {
    if (!enc_ || enc_.set_codec(static_cast<sona::Codec>(codec.id)) < 0)
        throw input_failure("out of memory creating an encoder");
}

std::span<const uint8_t> PacketEncoder::encode(std::span<const int16_t> samples) {
    if (samples.size() % pad_to_ != 0) {
        // The buffer still holds the last padded block, so it is cleared before the copy.
        std::ranges::fill(padded_, 0);
        std::ranges::copy(samples, padded_.begin());
        // Rounds up to whole multiples: 200 samples with a multiple of 160 become 320. This fits
        // padded_ because the block is itself a multiple and no shorter than the input.
        samples = std::span<const int16_t>(padded_).first((samples.size() / pad_to_ + 1) * pad_to_);
    }
    coded_ = samples.size();
    const auto start = Clock::now();
    const int32_t n = enc_.encode(samples, packet_, key_);
    result_.seconds += seconds_since(start);
    // A dropped block adds to the time but not to the packet counts, and coded_ still covers it.
    if (n <= 0) return {};
    const auto bytes = std::span<const uint8_t>(packet_).first(static_cast<size_t>(n));
    ++result_.packets;
    result_.packet_bytes += bytes.size();
    result_.payload_bytes += packet_payload_bytes(bytes, key_ ? key_->get() : nullptr);
    return bytes;
}

// The cap is held in ticks, 8000 samples making 48000, and saturates where the product would
// overflow.
PacketDecoder::PacketDecoder(const sona::Key *key, uint64_t max_samples)
    : dec_(sona::Decoder::make()),
      key_(key),
      max_ticks_(max_samples > UINT64_MAX / (kTickRate / kLibraryRate)
                     ? UINT64_MAX
                     : max_samples * (kTickRate / kLibraryRate)) {
    if (!dec_) throw input_failure("out of memory creating a decoder");
}

std::span<const int16_t> PacketDecoder::decode(std::span<const uint8_t> packet) {
    if (capped_) return {};
    // Decoding works in place (decryption): the caller's packet stays as it was.
    packet_.assign(packet.begin(), packet.end());
    // The buffer only grows; a 10-byte packet asks for 34568 samples.
    if (out_.size() < decode_capacity(packet.size())) out_.resize(decode_capacity(packet.size()));
    const auto start = Clock::now();
    const int32_t m = dec_.decode(packet_, out_, key_);
    seconds_ += seconds_since(start);
    if (m <= 0) {
        ++rejected_;
        const int32_t reason = sonaDecStateLastError(dec_.get());
        // A code outside the table is counted under entry 0, which keeps the index in range.
        ++reasons_[static_cast<size_t>(reason >= 0 && reason < SONA_ERROR_COUNT ? reason : 0)];
    }
    return take(m);
}

std::string PacketDecoder::rejection_reasons() const {
    std::string text;
    for (size_t code = 0; code < reasons_.size(); ++code)
        if (reasons_[code] > 0)
            text += (text.empty() ? "" : ", ") + std::to_string(reasons_[code]) + " " +
                    sonaErrorString(static_cast<int32_t>(code));
    return text;
}

std::span<const int16_t> PacketDecoder::conceal(size_t lost) {
    if (capped_) return {};
    if (out_.size() < lost) out_.resize(lost);
    const auto start = Clock::now();
    const int32_t m = sonaPacketConceal(out_.data(), static_cast<int32_t>(out_.size()), dec_.get());
    seconds_ += seconds_since(start);
    // A negative result counts as no samples, so the whole loss becomes silence.
    const size_t concealed = static_cast<size_t>(std::max(m, 0));
    if (concealed >= lost) return take(m);
    // Overwrites what earlier packets left in the buffer: with 160 lost and 100 concealed, samples
    // 100 to 159 become zero.
    std::fill(out_.begin() + static_cast<std::ptrdiff_t>(concealed),
              out_.begin() + static_cast<std::ptrdiff_t>(lost), int16_t{0});
    return take(static_cast<int32_t>(lost));
}

std::span<const int16_t> PacketDecoder::take(int32_t m) {
    if (m <= 0) return {};
    auto n = static_cast<uint64_t>(m);
    // At 8000 samples/s a sample is 6 ticks; the floor of 1 avoids dividing by a rate of zero.
    const uint64_t per_sample = kTickRate / static_cast<uint64_t>(std::max(rate(), 1));
    // Dividing the ticks left, not multiplying n, avoids overflow. With 1000 ticks left at 6 each,
    // 166 samples pass. Output that exactly fills the cap does not set capped_; the next samples
    // do.
    if (n > (max_ticks_ - ticks_) / per_sample) {
        n = (max_ticks_ - ticks_) / per_sample;
        capped_ = true;
    }
    samples_ += n;
    ticks_ += n * per_sample;
    return std::span<const int16_t>(out_).first(static_cast<size_t>(n));
}

}  // namespace sona::host
