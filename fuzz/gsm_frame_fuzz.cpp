// gsm_decode on arbitrary 33-byte frames; frames without the GSM signature
// nibble are rejected with 0 samples.
#include "frame_driver.hpp"
#include "sona_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    GsmState *st = gsm_create();
    sona::fuzz::decode_fixed_frames(in, 33, 160, true, [&](const uint8_t *frame, int16_t *out) {
        return gsm_decode(st, frame, out);
    });
    gsm_destroy(st);
    return 0;
}
