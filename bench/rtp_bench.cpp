// RTP and SRTP conversion of 20 ms mu-law and GSM packets, next to the
// packet layer's own cost for the same packets and libsrtp2's srtp_protect
// and srtp_unprotect on the same RTP packets. Instruction counts per call
// come from callgrind, one benchmark per run so that the libsrtp2 calls
// inside the conversions do not count towards the direct ones:
//   valgrind --tool=callgrind --callgrind-out-file=cg.out sona_bench_rtp
//     --benchmark_filter=RtpFromSona/plain/ulaw
//   bench/icount.py cg.out sonaRtpFromSona
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <vector>

#include "bench_support.hpp"
#include "rtp_support.hpp"
#include "sona.h"
#include "sona_rtp.h"

namespace {

using namespace sona::bench;
using Bytes = std::vector<uint8_t>;

constexpr int kBlock = 160;
constexpr int kPackets = 500;  // the ten seconds of material
constexpr int kIterations = 20000;
constexpr uint8_t kKey[SONA_SRTP_MAX_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9};

// One packet per iteration, each with its own sequence number, so that a
// decoder takes every one.
std::vector<Bytes> sona_packets(int codec) {
    const auto &in = material();
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    std::vector<Bytes> packets;
    for (int i = 0; i < kIterations; ++i) {
        Bytes p(SONA_MAX_PACKET_BYTES);
        p.resize(static_cast<size_t>(sonaPacketEncode(p.data(), kBlock,
                                                      in.data() + i % kPackets * kBlock,
                                                      SONA_MAX_PACKET_BYTES, nullptr, enc)));
        packets.push_back(p);
    }
    sonaDeleteEncState(enc);
    return packets;
}

SonaRtpSession *session(int direction, int codec, int suite) {
    const SonaRtpConfig c = sona::test::fixed_config(direction, codec, 1, suite, kKey);
    return sonaNewRtpSession(&c);
}

void RtpFromSona(benchmark::State &state, int codec, int suite) {
    const auto packets = sona_packets(codec);
    SonaRtpSession *send = session(SONA_RTP_SEND, codec, suite);
    Bytes rtp(SONA_RTP_MAX_PACKET_BYTES);
    int32_t n = 0;
    size_t i = 0;
    for (auto _ : state) {
        const Bytes &p = packets[i++ % packets.size()];
        benchmark::DoNotOptimize(sonaRtpFromSona(send, p.data(), static_cast<int32_t>(p.size()), 0,
                                                 rtp.data(), SONA_RTP_MAX_PACKET_BYTES, &n));
    }
    sonaDeleteRtpSession(send);
}

// Packets made ahead, each with its own sequence number, so that SRTP's
// replay protection takes every one.
std::vector<Bytes> rtp_packets(int codec, int suite, size_t count) {
    const auto packets = sona_packets(codec);
    SonaRtpSession *send = session(SONA_RTP_SEND, codec, suite);
    std::vector<Bytes> out;
    for (size_t i = 0; i < count; ++i) {
        const Bytes &p = packets[i % packets.size()];
        Bytes rtp(SONA_RTP_MAX_PACKET_BYTES);
        int32_t n = 0;
        sonaRtpFromSona(send, p.data(), static_cast<int32_t>(p.size()), 0, rtp.data(),
                        SONA_RTP_MAX_PACKET_BYTES, &n);
        rtp.resize(static_cast<size_t>(n));
        out.push_back(rtp);
    }
    sonaDeleteRtpSession(send);
    return out;
}

void RtpToSona(benchmark::State &state, int codec, int suite) {
    const auto packets = rtp_packets(codec, suite, kIterations);
    SonaRtpSession *receive = session(SONA_RTP_RECEIVE, codec, suite);
    Bytes out(SONA_RTP_MAX_PACKET_BYTES);
    int32_t n = 0;
    size_t i = 0;
    for (auto _ : state) {
        const Bytes &p = packets[i++ % packets.size()];
        benchmark::DoNotOptimize(sonaRtpToSona(receive, p.data(), static_cast<int32_t>(p.size()), 0,
                                               out.data(), SONA_RTP_MAX_PACKET_BYTES, &n, nullptr));
    }
    sonaDeleteRtpSession(receive);
}

srtp_t libsrtp_session(srtp_ssrc_type_t type) {
    srtp_init();  // an error when the sessions have initialised libsrtp2 already
    srtp_policy_t policy{};
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    policy.ssrc.type = type;
    policy.key = const_cast<uint8_t *>(kKey);
    srtp_t s = nullptr;
    srtp_create(&s, &policy);
    return s;
}

// libsrtp2 alone: srtp_protect on the plain RTP packets, or srtp_unprotect
// on the SRTP ones.
void Libsrtp(benchmark::State &state, int codec, bool protect) {
    const auto packets = rtp_packets(
        codec, protect ? SONA_SRTP_NONE : SONA_SRTP_AES_CM_128_HMAC_SHA1_80, kIterations);
    srtp_t s = libsrtp_session(protect ? ssrc_any_outbound : ssrc_any_inbound);
    Bytes buffer(SONA_RTP_MAX_PACKET_BYTES + SRTP_MAX_TRAILER_LEN);
    size_t i = 0;
    for (auto _ : state) {
        const Bytes &p = packets[i++ % packets.size()];
        std::copy(p.begin(), p.end(), buffer.begin());
        int n = static_cast<int>(p.size());
        benchmark::DoNotOptimize(protect ? srtp_protect(s, buffer.data(), &n)
                                         : srtp_unprotect(s, buffer.data(), &n));
    }
    srtp_dealloc(s);
}

// The packet layer on the same blocks and packets.
void PacketEncode(benchmark::State &state, int codec) {
    const auto &in = material();
    SonaEncState *enc = sonaNewEncState();
    sonaEncStateSetCodec(enc, codec);
    Bytes packet(SONA_MAX_PACKET_BYTES);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sonaPacketEncode(packet.data(), kBlock,
                                                  in.data() + (i++ % kPackets) * kBlock,
                                                  SONA_MAX_PACKET_BYTES, nullptr, enc));
    }
    sonaDeleteEncState(enc);
}

void PacketDecode(benchmark::State &state, int codec) {
    const auto packets = sona_packets(codec);
    SonaDecState *dec = sonaNewDecState();
    std::vector<int16_t> samples(SONA_MAX_BLOCK_SAMPLES);
    Bytes copy(SONA_MAX_PACKET_BYTES);
    size_t i = 0;
    for (auto _ : state) {
        const Bytes &p = packets[i++ % packets.size()];
        std::copy(p.begin(), p.end(), copy.begin());
        benchmark::DoNotOptimize(sonaPacketDecode(copy.data(), static_cast<int32_t>(p.size()),
                                                  samples.data(), SONA_MAX_BLOCK_SAMPLES, nullptr,
                                                  dec));
    }
    sonaDeleteDecState(dec);
}

void register_all() {
    for (auto [name, codec] :
         {std::pair{"ulaw", SONA_CODEC_ULAW}, std::pair{"gsm", SONA_CODEC_GSM}}) {
        const std::string n = name;
        for (auto [suite_name, suite] : {std::pair{"plain", SONA_SRTP_NONE},
                                         std::pair{"srtp", SONA_SRTP_AES_CM_128_HMAC_SHA1_80}}) {
            const std::string s = suite_name;
            benchmark::RegisterBenchmark(("RtpFromSona/" + s + "/" + n).c_str(), RtpFromSona, codec,
                                         suite)
                ->Iterations(kIterations);
            benchmark::RegisterBenchmark(("RtpToSona/" + s + "/" + n).c_str(), RtpToSona, codec,
                                         suite)
                ->Iterations(kIterations);
        }
        benchmark::RegisterBenchmark(("SrtpProtect/" + n).c_str(), Libsrtp, codec, true)
            ->Iterations(kIterations);
        benchmark::RegisterBenchmark(("SrtpUnprotect/" + n).c_str(), Libsrtp, codec, false)
            ->Iterations(kIterations);
        benchmark::RegisterBenchmark(("PacketEncode/" + n).c_str(), PacketEncode, codec)
            ->Iterations(kIterations);
        benchmark::RegisterBenchmark(("PacketDecode/" + n).c_str(), PacketDecode, codec)
            ->Iterations(kIterations);
    }
}

const int registered = (register_all(), 0);

}  // namespace
