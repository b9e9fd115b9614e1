// openlpc_decode on arbitrary 7-byte frames; the first input byte picks the
// frame length, 320 (even) or 250 (odd) samples.
#include "frame_driver.hpp"
#include "sona_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    const int32_t frame_len = (in.byte() & 1) ? 250 : 320;
    OpenlpcDecoderState *st = create_openlpc_decoder_state();
    init_openlpc_decoder_state(st, frame_len);
    sona::fuzz::decode_fixed_frames(
        in, 7, frame_len, false,
        [&](const uint8_t *frame, int16_t *out) { return openlpc_decode(frame, out, st); });
    destroy_openlpc_decoder_state(st);
    return 0;
}
