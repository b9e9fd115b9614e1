// The codec table: the descriptors of the codecs this build carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec_descriptor.hpp"

namespace sona {

// The ids of the library's codecs (SONA_CODEC_*), in this build or not.
inline constexpr std::array kLibraryCodecIds = {
    SONA_CODEC_LPC10,        SONA_CODEC_LPC,         SONA_CODEC_GSM,
    SONA_CODEC_ADPCM,        SONA_CODEC_ULAW,        SONA_CODEC_OPENLPC_1400,
    SONA_CODEC_OPENLPC_1800, SONA_CODEC_CELP_4500,   SONA_CODEC_CELP_3000,
    SONA_CODEC_CELP_2300,    SONA_CODEC_VBR_LPC10,   SONA_CODEC_OPUS,
    SONA_CODEC_CODEC2_3200,  SONA_CODEC_CODEC2_2400, SONA_CODEC_CODEC2_1200,
    SONA_CODEC_CODEC2_700C,  SONA_CODEC_OPUS_WB,     SONA_CODEC_OPUS_FB,
    SONA_CODEC_G722};

// The most codecs a build carries.
inline constexpr size_t kMaxCodecs = kLibraryCodecIds.size();

// Every codec of the build, each once.
std::span<const CodecDescriptor *const> codecs();

// The descriptor of a codec id, or null for ids that carry no codec in
// this build.
const CodecDescriptor *find_codec(int32_t id);

// Whether an id is one of kLibraryCodecIds.
bool is_library_codec(int32_t id);

}  // namespace sona
