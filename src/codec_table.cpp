// The codec table. Each codec module names its descriptors in its
// CMakeLists.txt (sona_add_codec ... DESCRIPTORS); the build writes one
// SONA_CODEC(descriptor) line per descriptor of the modules it carries
// into codec_registry.inc.
#include "codec_table.hpp"

#include <algorithm>
#include <array>

namespace sona {

#define SONA_CODEC(descriptor) extern const CodecDescriptor descriptor;
#include "codec_registry.inc"
#undef SONA_CODEC

namespace {

#define SONA_CODEC(descriptor) &descriptor,
constinit const std::array registered = std::to_array<const CodecDescriptor *>({
#include "codec_registry.inc"
});
#undef SONA_CODEC

}  // namespace

std::span<const CodecDescriptor *const> codecs() { return registered; }

bool is_library_codec(int32_t id) {
    constexpr std::array ids = {
        SONA_CODEC_LPC10,        SONA_CODEC_LPC,         SONA_CODEC_GSM,
        SONA_CODEC_ADPCM,        SONA_CODEC_ULAW,        SONA_CODEC_OPENLPC_1400,
        SONA_CODEC_OPENLPC_1800, SONA_CODEC_CELP_4500,   SONA_CODEC_CELP_3000,
        SONA_CODEC_CELP_2300,    SONA_CODEC_VBR_LPC10,   SONA_CODEC_OPUS,
        SONA_CODEC_CODEC2_3200,  SONA_CODEC_CODEC2_2400, SONA_CODEC_CODEC2_1200,
        SONA_CODEC_CODEC2_700C,  SONA_CODEC_OPUS_WB,     SONA_CODEC_OPUS_FB,
        SONA_CODEC_G722};
    return std::ranges::find(ids, id) != ids.end();
}

const CodecDescriptor *find_codec(int32_t id) {
    const auto it = std::ranges::find(registered, id, &CodecDescriptor::id);
    return it == registered.end() ? nullptr : *it;
}

}  // namespace sona
