/* A receiving host with a playout buffer: a GSM stream of a gliding tone is
 * sent over a simulated network that delays packets by 40 to 100 ms, holds
 * some back behind later ones and loses a few, and is played by a 20 ms
 * audio callback. Prints what the buffer's counters say. */
#include <math.h>
#include <sona.h>
#include <stdio.h>
#include <stdlib.h>

enum { kPackets = 500, kBlock = 160, kMaxPacket = 128 };

typedef struct {
    uint8_t bytes[kMaxPacket];
    int32_t length;
    int64_t arrival_ms; /* -1: lost */
} Packet;

/* A small deterministic generator for the network's whims. */
static uint32_t next_random(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

int main(void) {
    static Packet net[kPackets];
    SonaEncState *enc = sonaNewEncState();
    SonaDecState *dec = sonaNewDecState();
    if (!enc || !dec || sonaEncStateSetCodec(enc, SONA_CODEC_GSM) <= 0) return EXIT_FAILURE;

    /* The sender: one packet per 20 ms block, sent at 20 ms * i. */
    uint32_t rng = 7;
    double phase = 0;
    for (int i = 0; i < kPackets; ++i) {
        int16_t block[kBlock];
        for (int j = 0; j < kBlock; ++j) {
            phase += 2 * 3.14159265358979 * (200.0 + (i % 100)) / 8000.0;
            block[j] = (int16_t)(6000 * sin(phase));
        }
        net[i].length = sonaPacketEncode(net[i].bytes, kBlock, block, kMaxPacket, NULL, enc);
        const uint32_t r = next_random(&rng) % 1000;
        int64_t delay = 40 + (int64_t)(next_random(&rng) % 60);
        if (r < 50) delay += 60; /* held back behind later packets */
        net[i].arrival_ms = r >= 990 ? -1 : 20 * (int64_t)i + delay;
    }

    /* The receiver: packets go in as they arrive; the audio callback takes
     * 160 samples every 20 ms. */
    SonaPlayout *pb = sonaNewPlayout(dec, NULL);
    if (!pb) return EXIT_FAILURE;
    int16_t speaker[kBlock];
    double energy = 0;
    for (int64_t now = 0; now < 20 * kPackets + 500; now += 20) {
        for (int i = 0; i < kPackets; ++i)
            if (net[i].arrival_ms >= 0 && net[i].arrival_ms > now - 20 && net[i].arrival_ms <= now)
                sonaPlayoutPut(pb, net[i].bytes, net[i].length, net[i].arrival_ms);
        if (sonaPlayoutGet(pb, speaker, kBlock, now) != kBlock) return EXIT_FAILURE;
        for (int j = 0; j < kBlock; ++j) energy += (double)speaker[j] * speaker[j];
    }

    SonaPlayoutStats st;
    sonaPlayoutGetStats(pb, &st);
    const double emitted = (double)st.jitter_buffer_emitted_count;
    printf(
        "playout host: %lld packets received, %lld lost, %lld discarded late; "
        "mean buffer delay %.1f ms (target %.1f ms); %.1f%% concealed\n",
        (long long)st.packets_received, (long long)st.packets_lost, (long long)st.packets_discarded,
        1000 * st.jitter_buffer_delay / emitted, 1000 * st.jitter_buffer_target_delay / emitted,
        100.0 * (double)st.concealed_samples / (double)st.total_samples_received);

    sonaDeletePlayout(pb);
    sonaDeleteDecState(dec);
    sonaDeleteEncState(enc);
    /* The tone came through: most packets played, at a sensible level. */
    const double rms = sqrt(energy / (double)st.total_samples_received);
    return st.packets_discarded < kPackets / 20 && rms > 2000 ? EXIT_SUCCESS : EXIT_FAILURE;
}
