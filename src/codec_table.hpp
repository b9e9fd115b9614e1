// The codec table: the descriptors of the codecs this build carries.
#pragma once

#include <cstdint>
#include <span>

#include "codec_descriptor.hpp"

namespace sona {

// Every codec of the build, each once.
std::span<const CodecDescriptor *const> codecs();

// The descriptor of a codec id, or null for ids that carry no codec in
// this build.
const CodecDescriptor *find_codec(int32_t id);

// Whether an id names a codec of the library (SONA_CODEC_*), in this build
// or not.
bool is_library_codec(int32_t id);

}  // namespace sona
