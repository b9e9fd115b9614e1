// The codecs this build of the library carries, as the library describes
// them (sonaCodecInfo), with their ids.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sona.h"

namespace sona::host {

// The rate of the narrowband codecs, and of the library's classic interface.
inline constexpr int32_t kLibraryRate = 8000;

struct CodecInfo {
    int32_t id;
    std::string_view name;
    int32_t frame_samples;  // 0: the codec codes blocks of any length
    int32_t frame_bytes;    // the longest frame; 0 without frames
    int32_t bit_rate;       // payload bits per second, without packet overhead
    int32_t delay_samples;  // from input to decoded output
    bool variable_frames;
    int32_t block_multiple;  // blocks to encode are multiples of this many samples
    int32_t sample_rate;     // of its blocks and decoded samples; the counts above are at it
};

// Every codec of the build, by id.
std::span<const CodecInfo> codec_catalog();

// The entry named by `name_or_id` (a name such as "gsm" or a decimal id), or null.
const CodecInfo *find_codec(std::string_view name_or_id);

// The entry of a codec id, or null for ids that carry no codec in this build.
const CodecInfo *codec_by_id(int32_t id);

}  // namespace sona::host
