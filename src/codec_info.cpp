// The public codec queries, from the codec table.
#include <algorithm>
#include <string_view>

#include "codec_table.hpp"
#include "sona.h"

namespace {

// Resolves the descriptor's 0 so that callers get a usable multiple: one that is set wins, else a
// frame of 160 gives 160, and a codec without frames gives 1.
int32_t block_multiple(const sona::CodecDescriptor &codec) {
    if (codec.block_multiple > 0) return codec.block_multiple;
    return codec.samples_per_frame > 0 ? codec.samples_per_frame : 1;
}

// Changes A to Z alone, whatever the locale; other bytes pass as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

}  // namespace

// Returns 1 for a codec of this build, else 0 with info left untouched. A null info just asks
// whether the codec is there.
extern "C" int32_t sonaCodecInfo(int32_t codec, SonaCodecInfo *info) {
    const sona::CodecDescriptor *found = sona::find_codec(codec);
    if (!found) return 0;
    if (info)
        *info = {.name = found->name,
                 .samples_per_frame = found->samples_per_frame,
                 .bytes_per_frame = found->bytes_per_frame,
                 .bit_rate = found->bit_rate,
                 .delay_samples = found->delay_samples,
                 .variable_frames = found->variable_frames ? 1 : 0,
                 .block_multiple = block_multiple(*found),
                 .sample_rate = found->sample_rate};
    return 1;
}

// Ignores ASCII case, so "GSM" finds "gsm". Null and unknown names both give -1.
extern "C" int32_t sonaCodecByName(const char *name) {
    if (!name) return -1;
    for (const sona::CodecDescriptor *codec : sona::codecs())
        if (same_name(codec->name, name)) return codec->id;
    return -1;
}
