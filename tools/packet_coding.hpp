// Samples to packet stream records and back, through the library's packet
// layer with the settings currently in force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec_catalog.hpp"
#include "sona.hpp"

namespace sona::tool {

class Progress;

inline constexpr int32_t kMaxBlock = 32000;  // 4 s: packets and silence counts stay in range

// The samples per packet: `requested`, or one frame of the codec (160 for
// the waveform codecs). Throws a usage error for a block the codec cannot
// code whole: frame codecs need a multiple of their frame, ADPCM an even count.
int32_t choose_block(const CodecInfo &codec, std::optional<int32_t> requested);

struct EncodeResult {
    size_t packets = 0;
    size_t packet_bytes = 0;   // whole packets, headers and signatures included
    size_t payload_bytes = 0;  // codec payloads alone
    double seconds = 0;        // time spent in the library
};

// Encodes `samples` block by block, appending one record per packet to
// `stream`. The last, short block is padded with zeros to whole frames.
EncodeResult encode_to_stream(std::span<const int16_t> samples, const CodecInfo &codec,
                              int32_t block, const sona::Key *key, std::vector<uint8_t> &stream,
                              Progress &progress);

struct DecodeResult {
    std::vector<int16_t> samples;
    size_t rejected = 0;  // packets that yielded no samples
    double seconds = 0;
};

// Decodes the records in order with one decoder state; a rejected packet
// is counted and decoding goes on with the next.
DecodeResult decode_records(std::span<const std::span<const uint8_t>> records, const sona::Key *key,
                            Progress &progress);

// Header length of a packet from its first byte, and its payload length.
size_t packet_header_bytes(uint8_t first_byte);
size_t packet_payload_bytes(std::span<const uint8_t> packet);

}  // namespace sona::tool
