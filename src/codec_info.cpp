// The public codec query, from the codec table.
#include "codec_table.hpp"
#include "sona.h"

extern "C" int32_t sonaCodecInfo(int32_t codec, SonaCodecInfo *info) {
    const sona::CodecDescriptor *found = sona::find_codec(codec);
    if (!found) return 0;
    if (info)
        *info = {found->name,     found->samples_per_frame, found->bytes_per_frame,
                 found->bit_rate, found->delay_samples,     found->variable_frames ? 1 : 0};
    return 1;
}
