/*
 * Carries PCM samples into packet records and back through the library's encoder and decoder,
 * adding up sizes and time on the way. encode_to_stream relies on a block length that choose_block
 * would accept: it sizes its buffers by it, steps by it and pads within it. Each call makes its
 * own encoder or decoder and runs it over the whole input in order, so codec state carries from
 * one packet to the next. The clock runs around the library calls alone, which keeps copying and
 * record writing out of the reported seconds.
 */
#include "packet_coding.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "progress.hpp"
#include "stream_file.hpp"
#include "tool_error.hpp"

namespace sona::tool {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The most samples one packet of `length` bytes can decode to: one-byte
// variable-rate LPC-10 frames of 180 samples, or a silence count.
size_t decode_capacity(size_t length) { return 180 * length + 32768; }

}  // namespace

int32_t choose_block(const CodecInfo &codec, std::optional<int32_t> requested) {
    // Zero stands for a codec without a fixed frame, which takes the default of 160 and skips the
    // multiple-of-frame check.
    const int32_t frame = codec.frame_samples;
    if (!requested) return frame > 0 ? frame : 160;
    const int32_t n = *requested;
    if (n < 1 || n > kMaxBlock)
        throw usage_error("--block must be 1 to " + std::to_string(kMaxBlock) + " samples");
    // With a frame of 180, a block of 360 passes, while 400 leaves 40 samples over and is refused.
    if (frame > 0 && n % frame != 0)
        throw usage_error("--block for " + std::string(codec.name) +
                          " must be a multiple of its frame, " + std::to_string(frame) +
                          " samples");
    if (codec.id == SONA_CODEC_ADPCM && n % 2 != 0)
        throw usage_error("--block for adpcm must be even: it codes samples in pairs");
    return n;
}

size_t packet_header_bytes(uint8_t first_byte) {
    // The flags give a header of 1, 3, 5 or 7 bytes: one base byte, two more for a sequence
    // number, four more for a signature.
    return (first_byte & SONA_PACKET_SEQUENCE ? 3 : 1) + (first_byte & SONA_PACKET_SIGNED ? 4 : 0);
}

size_t packet_payload_bytes(std::span<const uint8_t> packet) {
    if (packet.empty()) return 0;
    const size_t header = packet_header_bytes(packet[0]);
    // A packet shorter than its flags imply has no payload; subtracting regardless would wrap the
    // unsigned size.
    return packet.size() > header ? packet.size() - header : 0;
}

EncodeResult encode_to_stream(std::span<const int16_t> samples, const CodecInfo &codec,
                              int32_t block, const sona::Key *key, std::vector<uint8_t> &stream,
                              Progress &progress) {
    auto enc = sona::Encoder::make();
    if (!enc || enc.set_codec(static_cast<sona::Codec>(codec.id)) < 0)
        throw ToolError(kBadInput, "out of memory creating an encoder");
    // Room for the largest packet of a block: mu-law's one byte per sample,
    // header and signature; every other codec needs less.
    std::vector<uint8_t> packet(static_cast<size_t>(block) + 16);
    std::vector<int16_t> last(static_cast<size_t>(block));
    const size_t pad_to = codec.frame_samples > 0 ? static_cast<size_t>(codec.frame_samples)
                                                  : (codec.id == SONA_CODEC_ADPCM ? 2 : 1);
    EncodeResult r;
    for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(block)) {
        std::span<const int16_t> in =
            samples.subspan(at, std::min<size_t>(block, samples.size() - at));
        // Only the final block can be short. With frames of 180, a block of 360 and 200 samples
        // left, this gives (200 / 180 + 1) * 180 = 360. The result fits in `last` because the
        // block is itself a multiple of pad_to.
        if (in.size() % pad_to != 0) {
            std::ranges::fill(last, 0);
            std::ranges::copy(in, last.begin());
            in = std::span<const int16_t>(last).first((in.size() / pad_to + 1) * pad_to);
        }
        const auto start = Clock::now();
        const int32_t n = enc.encode(in, packet, key);
        r.seconds += seconds_since(start);
        // A result of zero or less writes no record and adds to no count, though its time has been
        // added.
        if (n > 0) {
            const auto bytes = std::span<const uint8_t>(packet).first(static_cast<size_t>(n));
            append_record(stream, bytes);
            ++r.packets;
            r.packet_bytes += bytes.size();
            r.payload_bytes += packet_payload_bytes(bytes);
        }
        progress.update(at, samples.size());
    }
    return r;
}

DecodeResult decode_records(std::span<const std::span<const uint8_t>> records, const sona::Key *key,
                            Progress &progress) {
    auto dec = sona::Decoder::make();
    if (!dec) throw ToolError(kBadInput, "out of memory creating a decoder");
    DecodeResult r;
    std::vector<uint8_t> packet;
    std::vector<int16_t> out;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto record = records[i];
        // Decoding works in place (decryption): the record stays as read.
        packet.assign(record.begin(), record.end());
        // The buffer grows for the largest record so far and is then reused; a 10-byte record asks
        // for 180 * 10 + 32768 = 34568 samples.
        if (out.size() < decode_capacity(record.size())) out.resize(decode_capacity(record.size()));
        const auto start = Clock::now();
        const int32_t m = dec.decode(packet, out, key);
        r.seconds += seconds_since(start);
        if (m > 0)
            r.samples.insert(r.samples.end(), out.begin(), out.begin() + m);
        else
            ++r.rejected;
        progress.update(i, records.size());
    }
    return r;
}

}  // namespace sona::tool
