/* The public headers compile as C11 and every function links from C. */
#include <stdio.h>
#include <string.h>

#include "sona.h"
#include "sona_codecs.h"

/* Runs the public functions from plain C in one pass, handing the result of one stage to the next.
   A nonzero exit code tells which group of checks failed, and 0 means that they all held. The
   first half of samples holds a ramp and the second half receives the decoded packet; the later
   calls reuse both as input or output. */
int main(void) {
    int16_t samples[320] = {0};
    uint8_t packet[512];
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    if (!enc || !dec) return 1;
    if (strcmp(sonaVersion(), SONA_VERSION_STRING) != 0) return 11;
    sonaHint(SONA_HINT_QUALITY_MEDIUM, 0);
    for (int i = 0; i < 160; ++i) samples[i] = (int16_t)((i % 40) * 500 - 10000);
    if (sonaEncStateSetCodec(enc, SONA_CODEC_ULAW) != 0) return 2;
    /* Mu-law takes one byte per sample, so 160 of the expected 163 bytes are samples and 3 are the
       rest of the packet. */
    int n = sonaPacketEncode(packet, 160, samples, sizeof packet, NULL, enc);
    if (n != 163 || !sonaPacketIsVoice(packet, n)) return 3;
    if (sonaPacketDecode(packet, n, samples + 160, 160, NULL, dec) != 160) return 4;
    if (sonaDecStateGetCodec(dec) != SONA_CODEC_ULAW || !sonaSetDecoderCodec(SONA_CODEC_ADPCM, dec))
        return 5;
    sonaResetDecoderCodec(dec);

    SonaVox *vox = sonaNewVOX(100, 300);
    SonaAgc *agc = sonaNewAGC(0.9f);
    SonaRate *rate = sonaNewRate(8000, 16000);
    int32_t in_count = 160, out_count = 320;
    int16_t resampled[320];
    if (!vox || !agc || !rate) return 6;
    (void)sonaVOX(vox, samples, 160);
    sonaAGC(agc, samples, 160);
    const int16_t *inputs[2] = {samples, samples + 160};
    sonaMix(samples, inputs, 2, 160);
    sonaRateFlow(rate, samples, resampled, &in_count, &out_count);

    uint8_t *salt = sonacryptNewSalt();
    SonaKey *key = sonacryptNewKey("c", salt);
    if (!salt || !key) return 7;
    sonacryptEncryptPacket(packet, packet, 8, key);
    sonacryptDecryptPacket(packet, packet, 8, key);
    sonacryptEncryptStream(packet, packet, 8, key);
    sonacryptDecryptStream(packet, packet, 8, key);
    sonacryptSignPacket(packet, 8, key);
    /* Authentication takes the signed length, which is the 8 bytes given to the signing call plus
       4 for the signature. */
    if (!sonacryptAuthenticatePacket(packet, 12, key)) return 8;

    AdpcmState st = {0, 0};
    uint8_t codes[80];
    /* ADPCM packs two samples into a byte, so 160 samples make 80 codes and 80 codes return 160
       samples. */
    if (adpcm_coder(samples, codes, 160, &st) != 80 ||
        adpcm_decoder(codes, samples, 80, &st) != 160)
        return 9;
    if (ulawEncode(samples, codes, 80) != 80 || ulawDecode(codes, samples, 80) != 80) return 10;

    sonaDeleteVOX(vox);
    sonaDeleteAGC(agc);
    sonaDeleteRate(rate);
    sonacryptDeleteKey(key);
    sonacryptDeleteSalt(salt);
    sonaDeleteEncState(enc);
    sonaDeleteDecState(dec);
    puts("C interface: ok");
    return 0;
}
