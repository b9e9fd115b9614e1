// celp_decode on arbitrary 17-byte frames; the first input byte picks the
// frame length, 240, 360 or 480 samples (its value modulo 3).
#include <array>

#include "frame_driver.hpp"
#include "sona_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr std::array<int32_t, 3> kFrameLengths = {240, 360, 480};
    sona::fuzz::Input in(data, size);
    const int32_t frame_len = kFrameLengths[in.byte() % kFrameLengths.size()];
    CelpDecoderState *st = create_celp_decoder_state();
    init_celp_decoder_state(st, frame_len);
    sona::fuzz::decode_fixed_frames(
        in, 17, frame_len, false,
        [&](const uint8_t *frame, int16_t *out) { return celp_decode(frame, out, st); });
    destroy_celp_decoder_state(st);
    return 0;
}
