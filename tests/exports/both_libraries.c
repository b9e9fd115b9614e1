/* A host that links Sona and another library with the same short codec
 * names. This file includes both headers and calls Sona by its prefixed
 * names; sona_short_names.c calls Sona by the short names. Whatever the
 * link order, each call reaches its own library. */
#include <stdio.h>

#define SONA_NO_SHORT_NAMES
#include "other_codecs.h"
#include "sona_codecs.h"

int sona_by_short_names(void);

int main(void) {
    int code = 0;
    short amp[180] = {0};
    if (lpc10_encode(amp, &code, NULL) != OTHER_LPC10_RESULT || code != 54) return 1;
    if (gsm_create() != &other_gsm_state) return 2;

    GsmState *gsm = sona_gsm_create();
    Lpc10EncoderState *lpc10 = sona_init_lpc10_encoder_state(sona_create_lpc10_encoder_state());
    int16_t samples[180] = {0};
    uint8_t frame[33];
    if (!gsm || !lpc10) return 3;
    if (sona_gsm_encode(gsm, samples, frame) != 33) return 4;
    if (sona_lpc10_encode(samples, frame, lpc10) != 7) return 5;
    sona_gsm_destroy(gsm);
    sona_destroy_lpc10_encoder_state(lpc10);

    if (!sona_by_short_names()) return 6;
    puts("both libraries: each call reached its own library");
    return 0;
}
