/*
 * Keeps a fixed table of codecs and answers lookups by id or by name from it. The lookups return
 * pointers into that static table, which stay valid for the whole run, or null. Being listed does
 * not mean that a codec can be used: codec_available() finds that out by coding a block of silence
 * with the library.
 */
#include "codec_catalog.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "sona.h"
#include "sona.hpp"

namespace sona::tool {
namespace {

// The rates follow from the frame sizes: 7 bytes per 180 samples at 8000 samples/s is 56 * 8000 /
// 180 = 2489 bit/s.
constexpr std::array<CodecInfo, 11> kCodecs{{
    {SONA_CODEC_LPC10, "lpc10", 180, 7, "2489 bit/s"},
    {SONA_CODEC_LPC, "lpc", 160, 12, "4800 bit/s"},
    {SONA_CODEC_GSM, "gsm", 160, 33, "13200 bit/s"},
    {SONA_CODEC_ADPCM, "adpcm", 0, 0, "32000 bit/s + 24 bits per packet"},
    {SONA_CODEC_ULAW, "ulaw", 0, 0, "64000 bit/s"},
    {SONA_CODEC_OPENLPC_1400, "openlpc-1400", 320, 7, "1400 bit/s"},
    {SONA_CODEC_OPENLPC_1800, "openlpc-1800", 250, 7, "1792 bit/s"},
    {SONA_CODEC_CELP_4500, "celp-4500", 240, 17, "4533 bit/s"},
    {SONA_CODEC_CELP_3000, "celp-3000", 360, 17, "3022 bit/s"},
    {SONA_CODEC_CELP_2300, "celp-2300", 480, 17, "2267 bit/s"},
    {SONA_CODEC_VBR_LPC10, "vbr-lpc10", 180, 7, "356 to 2489 bit/s"},
}};

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::span<const CodecInfo> codec_catalog() { return kCodecs; }

const CodecInfo *codec_by_id(int32_t id) {
    const auto it = std::ranges::find(kCodecs, id, &CodecInfo::id);
    return it == kCodecs.end() ? nullptr : &*it;
}

const CodecInfo *find_codec(std::string_view name_or_id) {
    int32_t id = 0;
    const char *end = name_or_id.data() + name_or_id.size();
    const auto [at, ec] = std::from_chars(name_or_id.data(), end, id);
    // The text counts as an id only if all of it was parsed. Anything else, including a number too
    // large for int32_t, is looked up as a name.
    if (ec == std::errc() && at == end) return codec_by_id(id);
    const auto it = std::ranges::find_if(
        kCodecs, [&](const CodecInfo &c) { return same_name(c.name, name_or_id); });
    return it == kCodecs.end() ? nullptr : &*it;
}

bool codec_available(int32_t id) {
    // Voice activation would swallow the silent probe block; the settings
    // are restored afterwards.
    const SonaSettings saved = sona_state;
    sona_state.vox = 0;
    auto enc = sona::Encoder::make();
    // A failed make() is mapped to -1, the same path as a codec the library refuses.
    const int32_t frame = enc ? enc.set_codec(static_cast<sona::Codec>(id)) : -1;
    int32_t length = 0;
    if (frame >= 0) {
        const std::vector<int16_t> block(static_cast<size_t>(frame > 0 ? frame : 160));
        // Two bytes per sample plus 16 leaves room to spare: 336 bytes for a block of 160, whose
        // raw samples take 320.
        std::vector<uint8_t> packet(2 * block.size() + 16);
        length = enc.encode(block, packet);
    }
    sona_state = saved;
    return length > 0;
}

}  // namespace sona::tool
