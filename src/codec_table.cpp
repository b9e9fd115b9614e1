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

static_assert(registered.size() <= kMaxCodecs, "every codec of the build is a library codec");

}  // namespace

std::span<const CodecDescriptor *const> codecs() { return registered; }

bool is_library_codec(int32_t id) {
    return std::ranges::find(kLibraryCodecIds, id) != kLibraryCodecIds.end();
}

const CodecDescriptor *find_codec(int32_t id) {
    const auto it = std::ranges::find(registered, id, &CodecDescriptor::id);
    return it == registered.end() ? nullptr : *it;
}

}  // namespace sona
