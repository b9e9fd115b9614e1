/*
 * Answers both shared names with fixed results that both_libraries.c checks for.
 */
#include "other_codecs.h"

char other_gsm_state;

int lpc10_encode(const short *amp, int *code, void *state) {
    (void)amp;
    (void)state;
    *code = 54;
    return OTHER_LPC10_RESULT;
}

void *gsm_create(void) { return &other_gsm_state; }
