// Demo: built-in speech-like material through the packet layer with the
// waveform codecs, with and without a key.
#include <cstdio>
#include <vector>

#include "sona.h"
#include "sona.hpp"
#include "support/signals.hpp"

namespace {

struct Result {
    int packets = 0;
    long bytes = 0;
    int packet_size = 0;
    std::vector<int16_t> decoded;
};

Result round_trip(int codec, const std::vector<int16_t> &input, const sona::Key *key) {
    constexpr size_t kBlock = 160;  // 20 ms
    auto enc = sona::Encoder::make();
    auto dec = sona::Decoder::make();
    enc.set_codec(codec);
    Result r;
    std::vector<uint8_t> packet(1024);
    std::vector<int16_t> out(1024);
    for (size_t at = 0; at + kBlock <= input.size(); at += kBlock) {
        const int32_t n = enc.encode(std::span(input).subspan(at, kBlock), packet, key);
        if (n <= 0) continue;
        ++r.packets;
        r.bytes += n;
        r.packet_size = n;
        const int32_t m = dec.decode(std::span(packet).first(n), out, key);
        r.decoded.insert(r.decoded.end(), out.begin(), out.begin() + m);
    }
    return r;
}

}  // namespace

int main() {
    const auto input = sona::test::speech_like(4.0);
    const double seconds = static_cast<double>(input.size()) / 8000.0;
    auto salt = sona::Salt::make();
    const sona::Key key("correct horse battery staple", salt.bytes());
    if (!salt || !key) {
        std::fprintf(stderr, "could not create a salt and a key\n");
        return 1;
    }

    std::printf("%.1f s of synthetic speech-like material, 160-sample (20 ms) packets\n\n", seconds);
    std::printf("%-10s %-6s %8s %8s %12s %9s\n", "codec", "key", "packets", "bytes", "bit rate", "SNR");
    const struct { int id; const char *name; } codecs[] = {{SONA_CODEC_ULAW, "mu-law"},
                                                           {SONA_CODEC_ADPCM, "IMA ADPCM"}};
    for (const auto &c : codecs) {
        for (const sona::Key *k : {static_cast<const sona::Key *>(nullptr), &key}) {
            const Result r = round_trip(c.id, input, k);
            std::printf("%-10s %-6s %8d %8d %9.0f b/s %6.1f dB\n", c.name, k ? "yes" : "no", r.packets,
                        r.packet_size, static_cast<double>(r.bytes) * 8 / seconds,
                        sona::test::snr_db(input, r.decoded));
        }
    }
    std::printf("\nbytes: size of one packet (header, payload and, with a key, the signature)\n");
    return 0;
}
