/*
 * Asks the library once, on first use, about each id up to the packet codec mask, and answers
 * lookups by id or name from that table.
 */
#include "codec_catalog.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace sona::host {
namespace {

const std::vector<CodecInfo> &catalog() {
    static const std::vector<CodecInfo> codecs = [] {
        std::vector<CodecInfo> found;
        for (int32_t id = 0; id <= SONA_PACKET_CODEC_MASK; ++id) {
            SonaCodecInfo info{};
            if (sonaCodecInfo(id, &info))
                found.push_back({id, info.name, info.samples_per_frame, info.bytes_per_frame,
                                 info.bit_rate, info.delay_samples, info.variable_frames != 0,
                                 info.block_multiple, info.sample_rate});
        }
        return found;
    }();
    return codecs;
}

}  // namespace

std::span<const CodecInfo> codec_catalog() { return catalog(); }

const CodecInfo *codec_by_id(int32_t id) {
    const auto it = std::ranges::find(catalog(), id, &CodecInfo::id);
    // The table never changes once built, so this pointer stays valid until static objects are
    // destroyed.
    return it == catalog().end() ? nullptr : &*it;
}

const CodecInfo *find_codec(std::string_view name_or_id) {
    int32_t id = 0;
    const char *end = name_or_id.data() + name_or_id.size();
    const auto [at, ec] = std::from_chars(name_or_id.data(), end, id);
    // Only text that parses whole counts as an id: "12" does, while "12x" stops at the x and is
    // tried as a name.
    if (ec == std::errc() && at == end) return codec_by_id(id);
    // The copy supplies the terminating null a string_view may lack.
    return codec_by_id(sonaCodecByName(std::string(name_or_id).c_str()));
}

}  // namespace sona::host
