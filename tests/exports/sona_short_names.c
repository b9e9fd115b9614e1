/* Sona's codec functions called by their short names, which the header
 * maps onto the exported prefixed ones. */
#include "sona_codecs.h"

int sona_by_short_names(void) {
    GsmState *gsm = gsm_create();
    Lpc10EncoderState *lpc10 = init_lpc10_encoder_state(create_lpc10_encoder_state());
    int16_t samples[180] = {0};
    uint8_t frame[33];
    int ok = gsm && lpc10 && gsm_encode(gsm, samples, frame) == 33 &&
             lpc10_encode(samples, frame, lpc10) == 7;
    gsm_destroy(gsm);
    destroy_lpc10_encoder_state(lpc10);
    return ok;
}
