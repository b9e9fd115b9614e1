// The codec ids the packet format defines, with their names and frame
// geometry, and which of them this build of the library can code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sona::tool {

struct CodecInfo {
    int32_t id;
    std::string_view name;
    int32_t frame_samples;      // 0: the waveform codecs code blocks of any length
    int32_t frame_bytes;        // the longest frame; 0 for the waveform codecs
    std::string_view bit_rate;  // payload bit rate as the packet format states it
};

std::span<const CodecInfo> codec_catalog();

// The entry named by `name_or_id` (a name such as "gsm" or a decimal id), or null.
const CodecInfo *find_codec(std::string_view name_or_id);

// The entry of a codec id, or null for ids that carry no codec.
const CodecInfo *codec_by_id(int32_t id);

// Whether the library encodes with this codec: asked of the library by
// encoding one block, so codecs added to the library show up without change.
bool codec_available(int32_t id);

}  // namespace sona::tool
