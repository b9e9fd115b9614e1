// Writes the seed corpora of the fuzz targets: real packets and frames of
// every codec the library was built with, and speech-like blocks for the
// audio utilities, each in its target's input layout (fuzz_input.hpp and the
// targets' headers). Usage: sona_fuzz_corpus <directory>; one subdirectory
// per target is created.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "sona.h"
#if defined(SONA_FUZZ_RTP)
#include "sona_rtp.h"
#endif
#if defined(SONA_FUZZ_TOOL)
#include "sona.hpp"
#include "stream_file.hpp"
#endif
#include "support/signals.hpp"

namespace {

namespace fs = std::filesystem;
namespace in_flags = sona::fuzz::packet_input;
using Bytes = std::vector<uint8_t>;

void put8(Bytes &b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void put16(Bytes &b, uint32_t v) {
    put8(b, v >> 8);
    put8(b, v);
}
void put32(Bytes &b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v);
}
void put_samples(Bytes &b, const int16_t *s, size_t n) {
    for (size_t i = 0; i < n; ++i) put16(b, static_cast<uint16_t>(s[i]));
}

class Corpus {
public:
    explicit Corpus(fs::path root) : root_(std::move(root)) {}
    void add(const std::string &target, const Bytes &seed) {
        const fs::path dir = root_ / target;
        fs::create_directories(dir);
        std::ofstream(dir / ("seed-" + std::to_string(count_++)), std::ios::binary)
            .write(reinterpret_cast<const char *>(seed.data()),
                   static_cast<std::streamsize>(seed.size()));
    }

private:
    fs::path root_;
    int count_ = 0;
};

const std::vector<int16_t> &speech() {
    static const auto s = sona::test::speech_like(2.0);
    return s;
}

// Packets of `blocks` consecutive blocks of speech; empty when the codec
// id gives no packets in this build.
std::vector<Bytes> packets_of(int codec, int blocks, const SonaKey *key) {
    SonaEncState *enc = sonaNewEncState();
    const int frame = sonaEncStateSetCodec(enc, codec);
    const size_t block = frame > 0 ? 2 * static_cast<size_t>(frame) : 320;
    std::vector<Bytes> out;
    for (int i = 0; i < blocks && (i + 1) * block <= speech().size(); ++i) {
        Bytes p(8192);
        const int n =
            sonaPacketEncode(p.data(), static_cast<int>(block), speech().data() + i * block,
                             static_cast<int>(p.size()), key, enc);
        if (n <= 0) break;
        p.resize(static_cast<size_t>(n));
        out.push_back(std::move(p));
    }
    sonaDeleteEncState(enc);
    return out;
}

// One record of the packet target: keyed packets go without their trailer
// and are signed again by the target.
void put_record(Bytes &seed, const Bytes &packet, const SonaKey *key, int capacity = 8192) {
    const size_t length = key ? packet.size() - 4 : packet.size();
    put8(seed, key ? in_flags::kUseKey | in_flags::kSign : 0);
    put16(seed, static_cast<uint32_t>(capacity));
    put16(seed, static_cast<uint32_t>(length));
    seed.insert(seed.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(length));
}

// A record of the packet target that stands for a lost packet: a concealment call.
void put_conceal(Bytes &seed) {
    put8(seed, in_flags::kConceal);
    put16(seed, 8192);
    put16(seed, 0);
}

// One record of the packet target for the secure key, made from an unkeyed
// packet with a sequence number: the target seals it with `counter`.
void put_secure_record(Bytes &seed, const Bytes &packet, uint32_t counter, bool second_sender) {
    put8(seed,
         in_flags::kSecureKey | in_flags::kSign | (second_sender ? in_flags::kSecondSender : 0));
    put16(seed, 8192);
    put16(seed, static_cast<uint32_t>(packet.size() + 2));
    seed.push_back(packet[0]);
    put16(seed, counter >> 16);
    put16(seed, counter & 0xFFFF);
    seed.insert(seed.end(), packet.begin() + 3, packet.end());
}

// The frame target of a codec id and the selector byte that picks the id's variant.
struct FrameTarget {
    int codec;
    const char *target;
    int selector;  // -1: the target takes no selector byte
};
constexpr std::array<FrameTarget, 11> kFrameTargets = {{
    {SONA_CODEC_LPC10, "lpc10_frame", 0},
    {SONA_CODEC_VBR_LPC10, "lpc10_frame", 1},
    {SONA_CODEC_LPC, "lpc_frame", -1},
    {SONA_CODEC_GSM, "gsm_frame", -1},
    {SONA_CODEC_ADPCM, "waveform_frame", 0},
    {SONA_CODEC_ULAW, "waveform_frame", 1},
    {SONA_CODEC_OPENLPC_1400, "openlpc_frame", 0},
    {SONA_CODEC_OPENLPC_1800, "openlpc_frame", 1},
    {SONA_CODEC_CELP_4500, "celp_frame", 0},
    {SONA_CODEC_CELP_3000, "celp_frame", 1},
    {SONA_CODEC_CELP_2300, "celp_frame", 2},
}};

void packet_seeds(Corpus &corpus, const SonaKey *key) {
    Bytes switching{0};
    for (int codec = 1; codec < SONA_CODEC_SILENCE; ++codec) {
        for (const SonaKey *k : {static_cast<const SonaKey *>(nullptr), key}) {
            for (int sequence : {1, 0}) {
                sona_state.use_sequence = sequence;
                const auto packets = packets_of(codec, 4, k);
                if (packets.empty()) continue;
                Bytes seed{0};
                for (const auto &p : packets) put_record(seed, p, k);
                corpus.add("packet_decode", seed);
                if (sequence && !k && packets.size() >= 4) {
                    // Losses filled by as many concealment calls as are missing, and by one too
                    // few.
                    Bytes lossy{0};
                    put_record(lossy, packets[0], nullptr);
                    put_conceal(lossy);
                    put_record(lossy, packets[2], nullptr);
                    put_conceal(lossy);
                    put_record(lossy, packets[3], nullptr);
                    put_conceal(lossy);
                    corpus.add("packet_decode", lossy);
                }
                if (sequence && !k) {
                    put_record(switching, packets.front(), nullptr);
                    // In order, a replay, a late packet and another sender.
                    Bytes secure{0};
                    for (uint32_t counter : {0u, 1u, 3u, 3u, 2u, 0x10000u})
                        put_secure_record(secure, packets[counter % packets.size()], counter,
                                          false);
                    put_secure_record(secure, packets.front(), 5, true);
                    corpus.add("packet_decode", secure);
                }
            }
        }
        sona_state.use_sequence = 1;
        for (const auto &t : kFrameTargets) {
            if (t.codec != codec) continue;
            sona_state.use_sequence = 0;
            const auto packets = packets_of(codec, 3, nullptr);
            sona_state.use_sequence = 1;
            Bytes seed;
            if (t.selector >= 0) put8(seed, static_cast<uint32_t>(t.selector));
            for (const auto &p : packets) seed.insert(seed.end(), p.begin() + 1, p.end());
            if (!packets.empty()) corpus.add(t.target, seed);
        }
    }
    corpus.add("packet_decode", switching);

    // Silence packets, keyed and not, decoded into zeros and comfort noise.
    sona_state.vox = 1;
    sona_state.silence = 1;
    const std::vector<int16_t> quiet(160, 3);
    for (const SonaKey *k : {static_cast<const SonaKey *>(nullptr), key}) {
        SonaEncState *enc = sonaNewEncState();
        sonaEncStateSetCodec(enc, SONA_CODEC_ULAW);
        Bytes p(64);
        const int n = sonaPacketEncode(p.data(), 160, quiet.data(), 64, k, enc);
        p.resize(static_cast<size_t>(n));
        sonaDeleteEncState(enc);
        for (uint8_t settings : {0, 1}) {
            Bytes seed{settings};
            put_record(seed, p, k);
            corpus.add("packet_decode", seed);
        }
    }
    sona_state.vox = 0;
    sona_state.silence = 0;
}

void utility_seeds(Corpus &corpus) {
    const auto &s = speech();
    constexpr std::array<std::array<int32_t, 2>, 5> kRates = {
        {{8000, 8000}, {8000, 16000}, {16000, 8000}, {11025, 8000}, {48000, 44100}}};
    for (const auto &[from, to] : kRates) {
        Bytes seed;
        put32(seed, static_cast<uint32_t>(from));
        put32(seed, static_cast<uint32_t>(to));
        for (size_t at = 0; at + 160 <= 1600; at += 160) {
            put16(seed, 160);
            put16(seed, 400);
            put_samples(seed, s.data() + at, 160);
        }
        corpus.add("rate_flow", seed);
    }
    for (float level : {1.0f, 0.5f, 0.8f}) {
        Bytes seed;
        uint32_t bits;
        std::memcpy(&bits, &level, sizeof bits);
        put32(seed, bits);
        for (size_t at = 0; at + 400 <= 4000; at += 400) {
            put16(seed, 400);
            put_samples(seed, s.data() + at, 400);
        }
        corpus.add("agc", seed);
    }
    for (int32_t level : {300, 500, 1000}) {
        Bytes seed;
        put32(seed, 4000);
        put32(seed, static_cast<uint32_t>(level));
        for (size_t at = 0; at + 160 <= 3200; at += 160) {
            put16(seed, 160);
            put_samples(seed, s.data() + at, 160);
        }
        corpus.add("vox", seed);
    }
}

// Streams of every codec for the playout target: packets in order with a
// little jitter, two swapped, one lost, and a 20 ms playback clock.
void playout_seeds(Corpus &corpus, const SonaKey *key) {
    namespace pl_flags = sona::fuzz::playout_input;
    for (int codec = 1; codec < SONA_CODEC_SILENCE; ++codec) {
        for (const SonaKey *k : {static_cast<const SonaKey *>(nullptr), key}) {
            auto packets = packets_of(codec, 8, k);
            if (packets.size() < 4) continue;
            std::swap(packets[1], packets[2]);
            packets.erase(packets.begin() + 3);
            Bytes seed{k ? pl_flags::kUseKey : uint8_t{0}};
            for (size_t i = 0; i < packets.size(); ++i) {
                const Bytes &p = packets[i];
                const size_t length = k ? p.size() - 4 : p.size();
                put8(seed, k ? pl_flags::kSign : 0);
                put16(seed, i % 2 ? 30 : 10);
                put16(seed, static_cast<uint32_t>(length));
                seed.insert(seed.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(length));
                put8(seed, pl_flags::kGet);
                put16(seed, 20);
                put16(seed, 160);
            }
            corpus.add("playout", seed);
        }
        // The same stream under the secure key: records the target seals,
        // made from unkeyed packets with sequence numbers.
        auto packets = packets_of(codec, 8, nullptr);
        if (packets.size() < 4) continue;
        std::swap(packets[1], packets[2]);
        Bytes seed{pl_flags::kSecureKey};
        for (size_t i = 0; i < packets.size(); ++i) {
            if (i == 3) continue;  // lost
            const Bytes &p = packets[i];
            const uint32_t counter = i == 1 ? 2 : i == 2 ? 1 : static_cast<uint32_t>(i);
            put8(seed, pl_flags::kSign);
            put16(seed, i % 2 ? 30 : 10);
            put16(seed, static_cast<uint32_t>(p.size() + 2));
            seed.push_back(p[0]);
            put16(seed, counter >> 16);
            put16(seed, counter & 0xFFFF);
            seed.insert(seed.end(), p.begin() + 3, p.end());
            put8(seed, pl_flags::kGet);
            put16(seed, 20);
            put16(seed, 160);
        }
        corpus.add("playout", seed);
    }
}

#if defined(SONA_FUZZ_RTP)
// Records of the rtp target (rtp_fuzz.cpp): mode, room (1: all), length, bytes.
void put_rtp_record(Bytes &seed, uint8_t mode, const uint8_t *bytes, size_t length) {
    put8(seed, mode);
    put8(seed, 1);
    put16(seed, static_cast<uint32_t>(length));
    seed.insert(seed.end(), bytes, bytes + length);
}

// A GSM stream as RTP and as Sona packets, its reports, and an SDP description.
void rtp_seeds(Corpus &corpus) {
    SonaRtpConfig c;
    sonaRtpInitConfig(&c, SONA_RTP_SEND, SONA_CODEC_GSM);
    SonaRtpSession *send = sonaNewRtpSession(&c);
    sonaRtpInitConfig(&c, SONA_RTP_RECEIVE, SONA_CODEC_GSM);
    SonaRtpSession *receive = sonaNewRtpSession(&c);
    const auto packets = packets_of(SONA_CODEC_GSM, 8, nullptr);
    Bytes stream, sona_stream, reports;
    std::array<uint8_t, SONA_RTP_MAX_PACKET_BYTES> rtp{}, back{};
    for (const Bytes &p : packets) {
        int32_t n = 0, m = 0;
        put_rtp_record(sona_stream, 2, p.data(), p.size());
        if (sonaRtpFromSona(send, p.data(), static_cast<int32_t>(p.size()), 0, rtp.data(),
                            static_cast<int32_t>(rtp.size()), &n) != SONA_RTP_OK)
            continue;
        put_rtp_record(stream, 0, rtp.data(), static_cast<size_t>(n));
        sonaRtpToSona(receive, rtp.data(), n, 0, back.data(), static_cast<int32_t>(back.size()), &m,
                      nullptr);
    }
    for (SonaRtpSession *reporting : {send, static_cast<SonaRtpSession *>(nullptr)}) {
        int32_t n = 0;
        sonaRtcpWrite(send, reporting ? receive : nullptr, nullptr, 0, rtp.data(),
                      static_cast<int32_t>(rtp.size()), &n);
        put_rtp_record(reports, 3, rtp.data(), static_cast<size_t>(n));
    }
    const uint8_t sealed[] = {0, 0};
    put_rtp_record(reports, 4, sealed, sizeof sealed);
    SonaSdp sdp;
    sonaRtpInitConfig(&c, SONA_RTP_SEND, SONA_CODEC_OPUS);
    c.srtp_suite = SONA_SRTP_AEAD_AES_128_GCM;
    sonaSdpInit(&sdp, &c, "192.0.2.1", 5004);
    sdp.ptime = 20;
    char text[1024];
    const int32_t n = sonaSdpWrite(&sdp, text, sizeof text);
    Bytes description;
    put_rtp_record(description, 5, reinterpret_cast<const uint8_t *>(text), static_cast<size_t>(n));
    for (const Bytes *seed : {&stream, &sona_stream, &reports, &description})
        corpus.add("rtp", *seed);
    sonaDeleteRtpSession(send);
    sonaDeleteRtpSession(receive);
}
#endif

#if defined(SONA_FUZZ_TOOL)
// The sona tool's readers (stream_file_fuzz.cpp, live_receive_fuzz.cpp):
// a stream file of a few packets, and the same packets as a live link's
// datagrams after the stream header, for every codec, unkeyed and under a
// classic key. No seed is under a secure key: every input of one would
// run scrypt (tens of milliseconds), and a mutation of the key kind
// reaches that path anyway.
void tool_seeds(Corpus &corpus) {
    namespace tool = sona::fuzz::tool_input;
    const sona::Key classic(sona::fuzz::kPassPhrase, sona::fuzz::kSalt);
    struct Keying {
        const sona::Key *key;
        uint8_t settings;
    };
    const Keying keyings[] = {{nullptr, 0}, {&classic, tool::kPassphrase | tool::kClassicKey}};
    const int32_t sequence = sona_state.use_sequence;
    sona_state.use_sequence = 1;
    for (int codec = 1; codec < SONA_CODEC_SILENCE; ++codec) {
        for (const Keying &k : keyings) {
            const auto packets = packets_of(codec, 6, k.key ? k.key->get() : nullptr);
            if (packets.empty()) continue;
            sona::host::StreamHeader header;
            header.keyed = k.key != nullptr;
            header.key_kind = sona::host::KeyKind::classic;
            std::copy(std::begin(sona::fuzz::kSalt), std::end(sona::fuzz::kSalt),
                      header.salt.begin());
            const Bytes head = sona::host::stream_header_bytes(header, k.key);
            Bytes file{k.settings};
            file.insert(file.end(), head.begin(), head.end());
            sona::host::StreamTotals totals;
            SonaDecState *dec = sonaNewDecState();
            std::vector<int16_t> out(32768);
            for (const Bytes &p : packets) {
                sona::host::append_record(file, p);
                Bytes copy = p;
                const int n = sonaPacketDecode(copy.data(), static_cast<int>(copy.size()),
                                               out.data(), static_cast<int>(out.size()),
                                               k.key ? k.key->get() : nullptr, dec);
                ++totals.packets;
                totals.samples += static_cast<uint64_t>(std::max(n, 0));
            }
            sonaDeleteDecState(dec);
            sona::host::append_end_record(file, totals, k.key);
            corpus.add("stream_file", file);

            Bytes reception{k.settings};
            const auto datagram = [&](const Bytes &d, uint8_t op) {
                put8(reception, op);
                put8(reception, 20);
                put16(reception, static_cast<uint32_t>(d.size()));
                reception.insert(reception.end(), d.begin(), d.end());
            };
            datagram(head, 0);
            for (size_t i = 0; i < packets.size(); ++i)
                datagram(packets[i], tool::kRead | (i == 3 ? tool::kSecondPeer : 0));
            datagram(head, tool::kRead);
            corpus.add("live_receive", reception);
        }
    }
    sona_state.use_sequence = sequence;
}
#endif

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    Corpus corpus{fs::path(argv[1])};
    SonaKey *key = sonacryptNewKey(sona::fuzz::kPassPhrase, sona::fuzz::kSalt);
    if (!key) return 1;
    packet_seeds(corpus, key);
    playout_seeds(corpus, key);
    utility_seeds(corpus);
#if defined(SONA_FUZZ_RTP)
    rtp_seeds(corpus);
#endif
#if defined(SONA_FUZZ_TOOL)
    tool_seeds(corpus);
#endif
    sonacryptDeleteKey(key);
    return 0;
}
