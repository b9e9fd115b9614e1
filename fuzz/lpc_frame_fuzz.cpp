// lpc_decode (LPC 4800 bit/s) on arbitrary 12-byte frames.
#include "frame_driver.hpp"
#include "sona_codecs.h"

// Runs each whole frame of the input through one decoder state, in order; a tail under 12 bytes
// goes undecoded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    LpcDecoderState *st = create_lpc_decoder_state();
    init_lpc_decoder_state(st);
    // With false, a return of 0 aborts too.
    sona::fuzz::decode_fixed_frames(in, 12, 160, false, [&](const uint8_t *frame, int16_t *out) {
        return lpc_decode(frame, out, st);
    });
    destroy_lpc_decoder_state(st);
    return 0;
}
