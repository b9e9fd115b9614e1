// send and receive: packets over UDP in real time, played out through the
// library's playout buffer.
//
// Every datagram is one packet, except the stream file's header, which the
// sender sends before its first packet and then once a second: it carries
// the salt (and the kind) of a keyed link's key, and tells the receiver
// that the sender is there.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.hpp"
#include "command_support.hpp"
#include "commands.hpp"
#include "output_file.hpp"
#include "packet_coding.hpp"
#include "passphrase.hpp"
#include "reception.hpp"
#include "rtp_link.hpp"
#include "udp_socket.hpp"

namespace sona::tool {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The longest packet the playout buffer takes: 120 ms, 960 samples at 8000 samples/s.
inline constexpr int32_t kMaxLiveMs = 120;
inline constexpr Clock::duration kHeaderEvery = std::chrono::seconds(1);
inline constexpr size_t kMaxDatagram = 4096;  // more than any packet of a live block
inline constexpr int64_t kTickMs = 20;        // played out at a time
// After this long without a packet, what the buffer plays (concealment
// fading out, then silence) is no longer written: a sender that stopped or
// paused leaves no long silence in the output.
inline constexpr int64_t kGapMs = 1000;
// The library's concealment of a loss fades to nothing over its first 60 ms:
// the most the output keeps after the last packet played.
inline constexpr int64_t kLossFadeMs = 60;

size_t samples_in(int64_t ms, int32_t rate) { return static_cast<size_t>(ms * rate / 1000); }

int64_t us_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// RTP carries no Sona keys: SRTP protects its packets instead.
void check_rtp_unkeyed(const RtpOptions &rtp, const CommonOptions &common) {
    if (rtp.enabled && find_passphrase(common.key_file))
        throw usage_error(
            "--rtp takes no pass phrase (--key-file, SONA_PASSPHRASE): SRTP protects RTP "
            "packets, with the key in the SDP file");
}

Clock::time_point after_samples(Clock::time_point start, uint64_t samples, int32_t rate) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(samples) / rate));
}

// The network faults of --loss and --jitter, applied before the packets
// leave: dropped packets are not sent, delayed ones wait in a queue of
// preallocated slots and may overtake one another.
class FaultyLink {
public:
    FaultyLink(UdpSocket &socket, const SendOptions &options, int32_t block)
        : socket_(socket),
          loss_(options.loss.percent / 100),
          jitter_(options.jitter),
          random_(options.loss.seed),
          // Packets are at least a frame (160 samples) apart, so this many
          // can be in flight at once.
          slots_(static_cast<size_t>(options.jitter / 20 + 2)) {
        for (Slot &s : slots_) s.bytes.reserve(static_cast<size_t>(block) + 64);
    }

    // Sends `packet`, now or after a random delay, or drops it.
    void send(std::span<const uint8_t> packet) {
        ++packets_;
        if (loss_.p() > 0 && loss_(random_)) {
            ++dropped_;
            return;
        }
        if (jitter_ == 0) return socket_.send(packet);
        const Ms delay(std::uniform_int_distribution<int32_t>(0, jitter_)(random_));
        auto free = std::ranges::find_if(slots_, [](const Slot &s) { return !s.used; });
        if (free == slots_.end()) {  // cannot happen at real-time pace; keep the packet anyway
            free = earliest();
            socket_.send(free->bytes);
        }
        free->bytes.assign(packet.begin(), packet.end());
        free->due = Clock::now() + delay;
        free->used = true;
    }

    // Sleeps until `t`, sending the delayed packets that come due meanwhile.
    void wait_until(Clock::time_point t) {
        for (;;) {
            const auto next = earliest();
            if (next == slots_.end() || next->due > t) break;
            std::this_thread::sleep_until(next->due);
            socket_.send(next->bytes);
            next->used = false;
        }
        std::this_thread::sleep_until(t);
    }

    // Sends every delayed packet, each when it comes due.
    void drain() {
        for (auto next = earliest(); next != slots_.end(); next = earliest()) wait_until(next->due);
    }

    uint64_t packets() const { return packets_; }
    uint64_t dropped() const { return dropped_; }

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        Clock::time_point due;
        bool used = false;
    };

    std::vector<Slot>::iterator earliest() {
        auto best = slots_.end();
        for (auto s = slots_.begin(); s != slots_.end(); ++s)
            if (s->used && (best == slots_.end() || s->due < best->due)) best = s;
        return best;
    }

    UdpSocket &socket_;
    std::bernoulli_distribution loss_;
    int32_t jitter_;
    std::mt19937 random_;
    std::vector<Slot> slots_;
    uint64_t packets_ = 0, dropped_ = 0;
};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void note_interrupt(int) { interrupted = 1; }

// SIGINT ends a reception normally: the wait for a datagram returns and
// the output is finished.
void stop_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

double ms_per_sample(double seconds, int64_t samples) {
    return samples > 0 ? seconds * 1000 / static_cast<double>(samples) : 0.0;
}

void print_stats_line(const SonaPlayoutStats &s, double elapsed, int32_t rate) {
    std::fprintf(stderr,
                 "sona: receive: %.0f s: %lld packets, %lld lost, %lld discarded, %.2f s "
                 "concealed, delay %.0f ms\n",
                 elapsed, static_cast<long long>(s.packets_received),
                 static_cast<long long>(s.packets_lost),
                 static_cast<long long>(s.packets_discarded),
                 static_cast<double>(s.concealed_samples) / rate,
                 ms_per_sample(s.jitter_buffer_delay, s.jitter_buffer_emitted_count));
}

void print_stats(const SonaPlayoutStats &s, int32_t rate) {
    const auto seconds = [rate](int64_t samples) { return static_cast<double>(samples) / rate; };
    std::fprintf(stderr, "packets received: %lld\n", static_cast<long long>(s.packets_received));
    std::fprintf(stderr, "packets lost: %lld\n", static_cast<long long>(s.packets_lost));
    std::fprintf(stderr, "packets discarded: %lld\n", static_cast<long long>(s.packets_discarded));
    std::fprintf(stderr, "played: %.2f s\n", seconds(s.total_samples_received));
    std::fprintf(stderr, "concealed: %.2f s in %lld events (%.2f s of it silence)\n",
                 seconds(s.concealed_samples), static_cast<long long>(s.concealment_events),
                 seconds(s.silent_concealed_samples));
    std::fprintf(stderr, "stretched: %.2f s slower, %.2f s faster\n",
                 seconds(s.inserted_samples_for_deceleration),
                 seconds(s.removed_samples_for_acceleration));
    std::fprintf(stderr, "mean delay: %.0f ms (target %.0f ms)\n",
                 ms_per_sample(s.jitter_buffer_delay, s.jitter_buffer_emitted_count),
                 ms_per_sample(s.jitter_buffer_target_delay, s.jitter_buffer_emitted_count));
}

}  // namespace

int run_send(const EncoderOptions &enc, const CommonOptions &common, const InputOptions &input,
             const SendOptions &options, const std::string &destination, const std::string &in) {
    const Choice choice = choose(enc);
    const int32_t longest = choice.codec.sample_rate / 1000 * kMaxLiveMs;
    if (choice.block > longest)
        throw usage_error("--block for send of " + std::string(choice.codec.name) + " is at most " +
                          std::to_string(longest) + " samples (" + std::to_string(kMaxLiveMs) +
                          " ms), the longest packet a receiver plays out");
    check_rtp_unkeyed(options.rtp, common);
    UdpSocket socket = UdpSocket::connected(destination);
    std::optional<RtpSender> rtp;
    if (options.rtp.enabled)
        rtp.emplace(choice.codec, choice.block, enc.silence_packets, options.rtp, socket,
                    common.quiet);
    const int32_t rate = choice.codec.sample_rate;
    AudioReader reader(in, input.raw_rate, rate, true);
    const NewStream stream = new_stream(common);
    const sona::Key *key = stream.key ? &stream.key : nullptr;
    const std::vector<uint8_t> header = stream_header_bytes(stream.header, key);
    PacketEncoder encoder(choice.codec, choice.block, key);
    apply_encoder_settings(encoder.state(), enc);
    FaultyLink link(socket, options, choice.block);

    std::vector<int16_t> samples(static_cast<size_t>(choice.block));
    const Clock::time_point start = Clock::now();
    const auto clock_us = [&] { return us_since(start); };
    Clock::time_point next_header = start;
    uint64_t done = 0;
    for (;;) {
        const size_t n = reader.read(samples);
        if (n == 0) break;
        const auto packet = encoder.encode(std::span<const int16_t>(samples).first(n));
        // A packet leaves when its last sample would have been spoken.
        done += encoder.coded_samples();
        const Clock::time_point due = after_samples(start, done, rate);
        // Reports are read as they come, for the round-trip time; delayed
        // packets (--jitter) leave while the link waits instead.
        if (rtp && options.jitter == 0)
            rtp->rtcp(socket, clock_us,
                      static_cast<int>(std::chrono::duration_cast<Ms>(due - Clock::now()).count()));
        link.wait_until(due);
        if (!rtp && Clock::now() >= next_header) {
            socket.send(header);
            next_header += kHeaderEvery;
        }
        if (packet.empty() && rtp) rtp->skip(static_cast<int32_t>(encoder.coded_samples()));
        const auto datagram = rtp && !packet.empty() ? rtp->frame(packet, us_since(start)) : packet;
        if (!datagram.empty()) link.send(datagram);
        if (rtp && options.jitter > 0) rtp->rtcp(socket, clock_us, 0);
        if (n < samples.size()) break;
    }
    link.drain();
    if (!common.quiet)
        std::fprintf(stderr, "sona: send: %llu packets, %.2f s, %llu dropped by --loss\n",
                     static_cast<unsigned long long>(link.packets()),
                     static_cast<double>(done) / rate,
                     static_cast<unsigned long long>(link.dropped()));
    if (rtp && !common.quiet) rtp->print_stats();
    return kOk;
}

int run_receive(const DecoderOptions &dec, const CommonOptions &common, const OutputOptions &output,
                const ReceiveOptions &options, uint16_t port, const std::string &out) {
    check_rtp_unkeyed(options.rtp, common);
    UdpSocket socket = UdpSocket::bound(options.address, port);
    std::optional<RtpReceiver> rtp;
    if (options.rtp.enabled) rtp.emplace(options.rtp, socket, options.address, port, common.quiet);
    // The buffer plays at --rate where it can, else at the first packet's
    // codec's rate, which the writer converts to --rate.
    Reception reception(dec, common, output.rate);
    OutputFile file(out);
    AudioWriter writer(file, output.rate, output.format);
    stop_on_interrupt();

    std::vector<uint8_t> datagram(kMaxDatagram);
    std::vector<int16_t> tick, held;  // sized at the buffer's rate once it is made
    const Clock::time_point start = Clock::now();
    const auto ms_since_start = [&] {
        return std::chrono::duration_cast<Ms>(Clock::now() - start).count();
    };
    const auto idle_ms = static_cast<int64_t>(options.idle * 1000);
    const auto stats_ms = static_cast<int64_t>(options.stats * 1000);
    int64_t last_packet = 0, next_tick = -1, next_stats = stats_ms;
    int64_t emitted = 0;
    while (!interrupted) {
        int64_t now = ms_since_start();
        // The wait for a first packet has no end but SIGINT.
        if (next_tick >= 0 && now - last_packet >= idle_ms) break;
        const int64_t wake = next_tick >= 0 ? next_tick : now + 100;
        // Short waits, so that a SIGINT between the check and the wait is seen soon.
        const int timeout = static_cast<int>(std::clamp<int64_t>(wake - now, 0, 100));
        UdpSocket::Address from;
        if (const auto n = socket.receive_from(datagram, timeout, from)) {
            now = ms_since_start();
            const auto bytes = std::span<const uint8_t>(datagram).first(*n);
            bool accepted = false;
            if (rtp) {
                if (const auto packet = rtp->take(bytes, us_since(start), from))
                    accepted = reception.take_rtp(*packet, now);
            } else {
                accepted = reception.take(bytes, from, now);
            }
            if (accepted) {
                last_packet = now;
                if (next_tick < 0) {
                    next_tick = now;
                    tick.resize(samples_in(kTickMs, reception.rate()));
                    held.reserve(samples_in(kGapMs + kTickMs, reception.rate()));
                }
            }
        }
        for (now = ms_since_start(); next_tick >= 0 && now >= next_tick; next_tick += kTickMs) {
            sona::Playout &playout = reception.playout();
            playout.read(tick, next_tick);
            const int64_t played = playout.stats().jitter_buffer_emitted_count;
            // What plays after the last packet is held until another one
            // plays: the output ends with a packet (and a loss's fade).
            if (played > emitted) {
                writer.write(held, reception.rate());
                held.clear();
                writer.write(tick, reception.rate());
            } else if (now - last_packet < kGapMs) {
                held.insert(held.end(), tick.begin(), tick.end());
            }
            emitted = played;
        }
        if (rtp && reception.ready()) rtp->rtcp(us_since(start), reception.playout().stats());
        if (stats_ms > 0 && !common.quiet && now >= next_stats) {
            if (reception.ready())
                print_stats_line(reception.playout().stats(), now / 1000.0, reception.rate());
            next_stats += stats_ms;
        }
    }
    if (next_tick < 0) {  // the output is left out, as for any failed run
        std::fprintf(
            stderr, "sona: receive: no packets arrived on port %u (%llu datagrams ignored)\n", port,
            static_cast<unsigned long long>(reception.ignored() + reception.from_others()));
        return kBadInput;
    }
    const size_t fade = samples_in(kLossFadeMs, reception.rate());
    writer.write(std::span<const int16_t>(held).first(std::min(held.size(), fade)),
                 reception.rate());
    writer.finish();
    file.commit();
    print_stats(reception.playout().stats(), reception.rate());
    if (rtp) rtp->print_stats();
    std::fprintf(stderr, "datagrams ignored: %llu\n",
                 static_cast<unsigned long long>(reception.ignored()));
    std::fprintf(stderr, "datagrams from other addresses: %llu\n",
                 static_cast<unsigned long long>(reception.from_others()));
    return kOk;
}

}  // namespace sona::tool
