#include "codec_catalog.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace sona::host {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

const std::vector<CodecInfo> &catalog() {
    static const std::vector<CodecInfo> codecs = [] {
        std::vector<CodecInfo> found;
        for (int32_t id = 0; id <= SONA_PACKET_CODEC_MASK; ++id) {
            SonaCodecInfo info{};
            if (sonaCodecInfo(id, &info))
                found.push_back({id, info.name, info.samples_per_frame, info.bytes_per_frame,
                                 info.bit_rate, info.delay_samples, info.variable_frames != 0,
                                 info.block_multiple});
        }
        return found;
    }();
    return codecs;
}

}  // namespace

std::span<const CodecInfo> codec_catalog() { return catalog(); }

const CodecInfo *codec_by_id(int32_t id) {
    const auto it = std::ranges::find(catalog(), id, &CodecInfo::id);
    return it == catalog().end() ? nullptr : &*it;
}

const CodecInfo *find_codec(std::string_view name_or_id) {
    int32_t id = 0;
    const char *end = name_or_id.data() + name_or_id.size();
    const auto [at, ec] = std::from_chars(name_or_id.data(), end, id);
    if (ec == std::errc() && at == end) return codec_by_id(id);
    const auto it = std::ranges::find_if(
        catalog(), [&](const CodecInfo &c) { return same_name(c.name, name_or_id); });
    return it == catalog().end() ? nullptr : &*it;
}

}  // namespace sona::host
