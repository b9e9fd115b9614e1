/* A minimal host: encodes a tone with IMA ADPCM under a key, decodes it and
 * checks that the signal came back. */
#include <math.h>
#include <sona.h>
#include <stdio.h>
#include <stdlib.h>

/* Passes one 160-sample block through an encoder state and a separate decoder state that share one
   key, then turns the mean absolute sample error into the exit status. */
int main(void) {
    int16_t tone[160], out[320];
    uint8_t packet[256];
    /* The peak of 8000 fits int16_t, so the cast only drops the fraction. */
    for (int i = 0; i < 160; ++i) tone[i] = (int16_t)(8000.0 * sin(i * 0.3));

    uint8_t *salt = sonacryptNewSalt();
    SonaKey *key = sonacryptNewKey("example pass phrase", salt);
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    if (!salt || !key || !enc || !dec || sonaEncStateSetCodec(enc, SONA_CODEC_ADPCM) < 0) return 1;

    int length = sonaPacketEncode(packet, 160, tone, sizeof packet, key, enc);
    int samples = sonaPacketDecode(packet, length, out, 320, key, dec);
    double err = 0;
    for (int i = 0; i < samples; ++i) err += fabs((double)out[i] - tone[i]);
    printf("example host: packet of %d bytes, %d samples back, mean error %.1f\n", length, samples,
           samples ? err / samples : 0.0);

    sonaDeleteEncState(enc);
    sonaDeleteDecState(dec);
    sonacryptDeleteKey(key);
    sonacryptDeleteSalt(salt);
    /* The count is tested first, so a decode that gives 0 samples fails here without reaching the
       division. */
    return samples == 160 && err / samples < 500 ? EXIT_SUCCESS : EXIT_FAILURE;
}
