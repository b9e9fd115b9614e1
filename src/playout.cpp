// The playout buffer: packets in by arrival, audio out by the playback clock.
//
// The audio is written at the buffer's rate whatever the codec of each
// packet: decoded audio at another rate is converted, run by run, and a
// run fades in from the audio before it.
//
// Packets are placed by sequence number (or arrival order) on the sender's
// timeline. The playout runs the timeline at a delay behind the earliest
// arrivals: the offset between the playback clock and the timeline is held
// near the target delay by lengthening or shortening silences and, within
// speech, by whole pitch periods. A packet not there when its turn comes is
// concealed; when nothing later has arrived either, the playout waits for
// it, concealing meanwhile, so that a delay spike costs delay, not packets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "conceal.hpp"
#include "playout_recover.hpp"
#include "playout_state.hpp"
#include "states.hpp"

namespace {

using namespace sona::playout;

constexpr int32_t kMaxGet = SONA_MAX_PLAYOUT_GET;
// Lengths in samples below are at 8000 samples/s; at_rate brings them to
// the buffer's.
// Sequence numbers further behind than this start a new stream.
constexpr int64_t kSequenceWindow = SONA_SEQUENCE_WINDOW;
// Delay within speech left alone: up to kExcessSlackMs above the target
// (beyond the step between decisions) and kShortSlackMs below it.
constexpr double kExcessSlackMs = 10, kShortSlackMs = 5;
// Excess delay beyond which speech, not only quiet, is taken out.
constexpr double kSpeechExcessMs = 40;
// Gets of up to this many samples decide on every packet they play at the
// time of the call: a packet that comes later waits for the next call.
constexpr int32_t kDecisionWindow = sona::samples_of_ms(60);
constexpr double kSilenceSlackMs = 1;
// sonaPacketConceal reaches silence or comfort noise by then.
constexpr int32_t kConcealFadeSamples = sona::kFadeEndSamples;
constexpr int32_t kIdleSamples = sona::samples_of_ms(20);
// Packets in a row too late to play after which the stream starts again
// from the next one.
constexpr int32_t kLateRestart = 8;

Slot &slot_for(SonaPlayout &pb, int64_t position) {
    return pb.slots[static_cast<size_t>(((position % kSlots) + kSlots) % kSlots)];
}

bool holds(SonaPlayout &pb, int64_t position) {
    const Slot &s = slot_for(pb, position);
    return s.held && s.position == position;
}

int32_t at_rate(const SonaPlayout &pb, int32_t narrowband) { return narrowband * pb.scale; }

double ms(const SonaPlayout &pb, int64_t samples) {
    return static_cast<double>(samples) * pb.ms_per_sample;
}

// Samples for a span in ms, limited to 0..most (the span may be anything).
int32_t samples_in(const SonaPlayout &pb, double span_ms, int32_t most) {
    return static_cast<int32_t>(
        std::clamp(span_ms * pb.samples_per_ms, 0.0, static_cast<double>(most)));
}

void release(SonaPlayout &pb, Slot &s) {
    s.held = false;
    --pb.held;
    pb.held_samples -= s.samples;
}

// Zeros or comfort noise, as the decoder plays a silence packet.
int32_t idle_fill(SonaPlayout &pb, int16_t *out, int32_t n) {
    if (n <= 0) return 0;
    sona::decoder::play_silence(*pb.dec, out, n);
    return n;
}

int32_t decoder_rate(const SonaPlayout &pb) {
    return pb.dec->descriptor ? pb.dec->descriptor->sample_rate : sona::kNarrowbandRate;
}

// Audio from the decoder at `from` samples/s into out at the buffer's rate:
// decode(to, room) writes it to `to`, which has room for the longest packet
// at that rate, and returns the count. Audio at another rate than that
// decoded before starts a run: its converter starts afresh, and the chunk
// fades in from what was played.
template <typename Decode>
int32_t from_decoder(SonaPlayout &pb, int32_t from, int16_t *out, Decode decode) {
    const int32_t room = kMaxPacketSamples * sona::rate_scale(from);
    if (from == pb.rate && from == pb.run_rate) [[likely]]
        return decode(out, room);
    const bool new_run = from != pb.run_rate;
    int32_t n = 0;
    if (from == pb.rate) {
        n = decode(out, room);
    } else {
        if (new_run) pb.resamplers.start_run(from);
        const int32_t decoded = decode(pb.decoded.data(), room);
        n = pb.resamplers.convert(from, pb.decoded.data(), decoded, out,
                                  kMaxPacketSamples * pb.scale);
    }
    if (n <= 0) return 0;
    if (new_run && pb.run_rate != 0) fade_in(pb.audio, pb.start, n, pb.scale);
    pb.run_rate = from;
    return n;
}

struct Chunk {
    int32_t n = 0;
    Audio kind = Audio::idle;
    double arrival_ms = -1;  // for audio from a packet
    bool quiet = false;      // a stand-in that is silence or comfort noise throughout
};

// One lost packet's stand-in; silence when the decoder has nothing to go on,
// as it is after a silence packet.
Chunk conceal(SonaPlayout &pb, int16_t *out) {
    const int32_t n = from_decoder(pb, decoder_rate(pb), out, [&](int16_t *to, int32_t room) {
        return sonaPacketConceal(to, room, pb.dec);
    });
    if (n <= 0) return {idle_fill(pb, out, pb.packet_samples), Audio::concealed, -1, true};
    return {n, Audio::concealed, -1, pb.dec->last_silence};
}

// A new stream, or the old one after a jump: the held packets are dropped
// and playout continues from `position`.
void start_stream(SonaPlayout &pb, int64_t position) {
    for (auto &s : pb.slots)
        if (s.held) {
            release(pb, s);
            ++pb.stats.packets_discarded;
        }
    pb.started = true;
    pb.furthest = pb.next = position;
    pb.furthest_timeline = pb.next_timeline = 0;
    pb.furthest_samples = 0;
    pb.waited_calls = 0;
    restart_timeline(pb.delay);
}

// The packet's stream position, starting or restarting the stream as needed.
int64_t position_of(SonaPlayout &pb, const sona::packet::View &v) {
    if (!pb.started) {
        start_stream(pb, v.sequenced ? v.sequence : 0);
        return pb.next;
    }
    if (!v.sequenced) return pb.furthest + 1;
    const int64_t position =
        pb.furthest + static_cast<int16_t>(v.sequence - static_cast<uint16_t>(pb.furthest));
    const bool far_behind = position < pb.next - kSequenceWindow;
    const bool far_ahead = position >= pb.next + kSlots && pb.held == 0;
    if (far_behind || far_ahead) start_stream(pb, position);
    // A gap within the window is loss; beyond it, a new sender.
    if (far_behind || position > pb.loss.stream.high + kSequenceWindow) restart_loss(pb.loss);
    return position;
}

// Where the packet starts on the sender's timeline, in samples, taking the
// packets between it and the furthest one to be as long as it is.
int64_t timeline_of(const SonaPlayout &pb, int64_t position, int32_t samples) {
    if (pb.furthest_samples == 0) return 0;  // the stream's first packet
    if (position > pb.furthest)
        return pb.furthest_timeline + pb.furthest_samples + (position - pb.furthest - 1) * samples;
    return pb.furthest_timeline - (pb.furthest - position) * samples;
}

// When a chunk is made: the time it starts to play, and the time the
// playout decides on its packet (the get call's, for calls of up to
// kDecisionWindow samples, else when it plays), with the samples left until
// the next decision and the step between decisions (0 for long calls).
struct Moment {
    double play_ms = 0, decided_ms = 0;
    int32_t to_next_decision = 0;
    int32_t step = 0;
};

// How far the playout decides on the next packet behind the timeline,
// beyond the delay it should: positive when it is late, in ms.
double offset_error(const SonaPlayout &pb, const Moment &m) {
    return m.decided_ms - ms(pb, pb.next_timeline) - base_delay(pb.delay) - pb.delay.target_ms;
}

bool silent(const SonaPlayout &pb) {
    return pb.last == Audio::idle || pb.last == Audio::silence ||
           (pb.last == Audio::concealed && pb.concealed_run >= at_rate(pb, kConcealFadeSamples));
}

// Positions from the next one to the first packet held (some packet is).
int32_t missing_run(SonaPlayout &pb) {
    int32_t gap = 0;
    while (!holds(pb, pb.next + gap)) ++gap;
    return gap;
}

// The audio for the next position: its packet, a stand-in or a wait.
Chunk next_chunk(SonaPlayout &pb, int16_t *out, const Moment &m) {
    // Silence until the next decision, or for as long as it is early.
    const auto pause = [&](double early_ms) {
        return m.step > 0 ? m.to_next_decision
                          : std::max(1, samples_in(pb, early_ms, at_rate(pb, kIdleSamples)));
    };
    if (!pb.started)
        return {idle_fill(pb, out, pause(ms(pb, at_rate(pb, kIdleSamples)))), Audio::idle};
    const double t = m.play_ms;
    const double error = offset_error(pb, m);
    Slot &s = slot_for(pb, pb.next);
    if (holds(pb, pb.next)) {
        if (silent(pb) && error < -kSilenceSlackMs) {  // early: a longer pause first
            const int32_t n = idle_fill(pb, out, pause(-error));
            pb.stats.inserted_samples_for_deceleration += n;
            return {n, Audio::silence};
        }
        const int32_t n = from_decoder(
            pb, s.rate ? s.rate : decoder_rate(pb), out, [&](int16_t *to, int32_t room) {
                return sona::decoder::decode_opened(*pb.dec, s.checked, s.bytes.data(), to, room);
            });
        release(pb, s);
        ++pb.next;
        pb.next_timeline = s.timeline + s.samples;
        pb.waited_calls = 0;
        if (n <= 0) return conceal(pb, out);
        if (!s.silence) pb.packet_samples = s.samples;
        return {n, s.silence ? Audio::silence : Audio::speech, s.arrival_ms};
    }
    // The packet is missing. The playout conceals it and waits: while
    // nothing later is here, for as long as it takes; else for as many
    // packets as are missing before the next one here, so that if it never
    // comes each wait stood in for one of them, and if it comes it is
    // played late rather than thrown away; and for as long as the delay is
    // short of the target, which asks for that wait anyway.
    // The packet after it is here and carries it (in-band redundancy):
    // once the delay has reached the target, the missing one is decoded
    // from there instead of being waited for.
    if (pb.waited_calls == 0 && holds(pb, pb.next + 1) && error >= -kShortSlackMs) {
        const Slot &after = slot_for(pb, pb.next + 1);
        const int32_t from = decoder_rate(pb);
        const auto count = static_cast<int32_t>(int64_t{pb.packet_samples} * from / pb.rate);
        const int32_t n = from_decoder(pb, from, out, [&](int16_t *to, int32_t room) {
            return recover_lost(*pb.dec, after.checked, after.bytes.data(), to,
                                std::min(count, room));
        });
        if (n > 0) {
            ++pb.next;
            pb.next_timeline += n;
            ++pb.stats.packets_recovered;
            return {n, Audio::speech};
        }
    }
    const bool given_up =
        pb.held > 0 && ((pb.waited_calls >= missing_run(pb) && error >= -kShortSlackMs) ||
                        error >= ms(pb, pb.packet_samples));  // far behind
    if (given_up) {
        ++pb.next;
        pb.next_timeline += pb.packet_samples;
        pb.waited_calls = std::max(pb.waited_calls - 1, 0);
        return {};
    }
    if (pb.waited_calls == 0) pb.waiting_since_ms = t;
    pb.waited_calls = std::min(pb.waited_calls + 1, kSlots);
    return conceal(pb, out);
}

// Where a chunk of n samples made at m ends, in samples into the call it
// ends in; the decision after it is made at that call, so that up to this
// many samples can be taken out without changing when.
int32_t ends_at(const Moment &m, int32_t n) { return (m.step - m.to_next_decision + n) % m.step; }

// Silence to take out of a chunk of n samples (positive) or to add to it
// (negative) for an offset error in ms. Where decisions come at steps, the
// chunk is made to end where a call begins: the next decision is then at
// the same call, and played with no wait, or as many steps earlier or later
// as the error asks for.
int32_t silence_change(const SonaPlayout &pb, const Moment &m, int32_t n, double error) {
    if (m.step == 0) {
        if (error > kSilenceSlackMs) return samples_in(pb, error, n);
        return error < -kSilenceSlackMs ? -samples_in(pb, -error, kChunkCapacity) : 0;
    }
    const double step_ms = ms(pb, m.step);
    if (error >= -kSilenceSlackMs) {
        const auto steps = static_cast<int32_t>((error + kSilenceSlackMs) / step_ms);
        return std::min(n, ends_at(m, n) + steps * m.step);
    }
    const auto steps = static_cast<int32_t>(std::ceil((-error - kSilenceSlackMs) / step_ms));
    return -(m.step - ends_at(m, n) + (steps - 1) * m.step);
}

// Brings the offset towards the target: silences lengthened or shortened,
// speech by a pitch period. Speech is taken out only where the delay
// exceeds the target by more than kSpeechExcessMs (after a delay spike);
// less than that goes where the signal is quiet, so that neither the delay
// chosen at the start nor that of a wait for a late packet costs speech. Where decisions come at
// steps, a decision later than needed by a whole step is brought one step
// earlier, and within a step the chunk is shortened towards the start of
// the call it ends in, which costs no coverage.
void steer(SonaPlayout &pb, Chunk &c, double error, const Moment &m) {
    const int32_t room = kChunkCapacity - c.n;
    const double excess = m.step > 0 ? error - ms(pb, m.step) : error - kExcessSlackMs;
    const int32_t min_period = at_rate(pb, kMinPeriod), max_period = at_rate(pb, kMaxPeriod);
    if (c.kind == Audio::speech) {
        const auto take_out = [&](int32_t most) {
            const int32_t removed =
                remove_period(pb.audio, pb.start, c.n, most, pb.scale, excess <= kSpeechExcessMs);
            c.n -= removed;
            pb.stats.removed_samples_for_acceleration += removed;
        };
        if (excess >= 0) {
            take_out(samples_in(pb, error + kShortSlackMs, max_period));
        } else if (error < -kShortSlackMs) {
            // Towards the start of the next call, past it only by the
            // shortest period.
            int32_t most = samples_in(pb, kExcessSlackMs - error, std::min(room, max_period));
            if (m.step > 0 && m.step - ends_at(m, c.n) >= min_period)
                most = std::min(most, m.step - ends_at(m, c.n));
            const int32_t added = insert_period(pb.audio, pb.start, c.n, most, pb.scale);
            c.n += added;
            pb.stats.inserted_samples_for_deceleration += added;
        } else if (m.step > 0 && ends_at(m, c.n) >= min_period) {
            take_out(std::min(ends_at(m, c.n), max_period));
        }
    } else if (c.kind == Audio::silence && c.arrival_ms >= 0) {
        const int32_t change = silence_change(pb, m, c.n, error);
        if (change > 0) {
            c.n -= change;
            pb.stats.removed_samples_for_acceleration += change;
        } else if (change < 0) {
            const int32_t added =
                idle_fill(pb, pb.audio.data() + pb.start + c.n, std::min(-change, room));
            c.n += added;
            pb.stats.inserted_samples_for_deceleration += added;
        }
    }
}

// Counts n samples of a packet that arrived at arrival_ms as leaving the
// buffer at time t.
void count_emitted(SonaPlayout &pb, int32_t n, double arrival_ms, double t) {
    SonaPlayoutStats &st = pb.stats;
    st.jitter_buffer_emitted_count += n;
    // A packet is never played before it arrived, whatever the clocks say.
    st.jitter_buffer_delay += std::max(t - arrival_ms, 0.0) / 1000 * n;
    st.jitter_buffer_target_delay += pb.delay.target_ms / 1000 * n;
}

// Notes what the new chunk is, made at time t from `decoded` samples before
// it was stretched: the counters count its samples as they are handed out.
// A packet's samples leave the buffer, those a stretch added do not; those
// it took out left when the chunk was made.
void note_chunk(SonaPlayout &pb, const Chunk &c, int32_t decoded, double t) {
    const int32_t emitted = c.arrival_ms >= 0 ? decoded : 0;
    pb.counted = {c.kind, c.arrival_ms, pb.concealed_run, std::min(emitted, c.n), c.quiet};
    if (emitted > c.n) count_emitted(pb, emitted - c.n, c.arrival_ms, t);
    if (c.kind == Audio::concealed)
        pb.concealed_run += c.n;
    else if (c.arrival_ms >= 0)
        pb.concealed_run = 0;
    if (c.n > 0) pb.last = c.kind;
}

// Counts `n` samples of the chunk, from its sample `from` on, handed out
// to be played at time t.
void count_handed(SonaPlayout &pb, int32_t from, int32_t n, double t) {
    SonaPlayoutStats &st = pb.stats;
    const CountedChunk &c = pb.counted;
    if (pb.started) st.total_samples_received += n;
    if (c.kind == Audio::concealed) {
        if (pb.handed_last != Audio::concealed) ++st.concealment_events;
        st.concealed_samples += n;
        st.silent_concealed_samples +=
            c.quiet ? n
                    : std::clamp<int64_t>(
                          c.concealed_run + from + n - at_rate(pb, kConcealFadeSamples), 0, n);
    } else if (from < c.emitted) {
        count_emitted(pb, std::min(n, c.emitted - from), c.arrival_ms, t);
    }
    pb.handed_last = c.kind;
}

// Makes the next chunk of audio, at a moment m.
void make_chunk(SonaPlayout &pb, const Moment &m) {
    // After the chunk before; the history before it moves back to the start
    // only when the longest chunk would not fit.
    int32_t start = pb.start + pb.chunk;
    if (start + kChunkCapacity > static_cast<int32_t>(pb.audio.size())) {
        std::copy(pb.audio.begin() + start - pb.history, pb.audio.begin() + start,
                  pb.audio.begin());
        start = pb.history;
    }
    pb.start = start;
    pb.chunk = pb.pending = 0;
    int16_t *out = pb.audio.data() + start;
    const double error = offset_error(pb, m);
    Chunk c = next_chunk(pb, out, m);
    if (c.kind == Audio::speech && pb.dec->codec != pb.rated_codec) {
        pb.rated_codec = pb.dec->codec;
        pb.delay.codec = codec_impairment(pb.rated_codec);
    }
    const int32_t decoded = c.n;
    steer(pb, c, error, m);
    note_chunk(pb, c, decoded, m.play_ms);
    pb.chunk = c.n;
}

// Takes an arriving packet into its slot; returns the reason when it does not.
int32_t put(SonaPlayout &b, const uint8_t *packet, int32_t length, double arrival) {
    PacketCopy copy;
    Arrival a;
    a.rate = b.put_rate;
    const int32_t received = receive(*b.dec, b.key, packet, length, copy, a);
    // Secure packets older than their sender's window count as late ones.
    if (received != SONA_ERROR_NONE && received != SONA_ERROR_LATE) return received;
    const int32_t samples =
        a.rate == b.rate ? a.samples : static_cast<int32_t>(int64_t{a.samples} * b.rate / a.rate);
    arrival = b.latest_arrival_ms = std::max(arrival, b.latest_arrival_ms);
    // A wait longer than the buffer could ever cover is a pause in the
    // stream, not a delay to learn from.
    if (b.held == 0 && b.waited_calls > 0 && arrival - b.waiting_since_ms > kMaxDelayMs)
        restart_timeline(b.delay);
    const int64_t position = position_of(b, a.checked.view);
    ++b.stats.packets_received;
    if (position < b.next || received == SONA_ERROR_LATE) {
        const Slot &s = slot_for(b, position);
        if (s.position == position) {  // a duplicate of a packet played
            note_received(b.loss, position);
            return SONA_ERROR_DUPLICATE;
        }
        // Too late: concealed already. A run of them is a stream that
        // started again behind the playout, which then follows it.
        note_late(b.loss, position, b.late_run == 0);
        if (++b.late_run < kLateRestart || received == SONA_ERROR_LATE) {
            ++b.stats.packets_discarded;
            observe_delay(b.delay, position, arrival - ms(b, timeline_of(b, position, samples)),
                          ms(b, samples));
            return SONA_ERROR_LATE;
        }
        start_stream(b, position);
        end_late_run(b.loss, true);
    } else if (b.late_run > 0) {
        end_late_run(b.loss, false);
    }
    b.late_run = 0;
    // Packets without sequence numbers each count as one more position:
    // their losses cannot be known.
    note_received(b.loss, a.checked.view.sequenced ? position : b.loss.stream.high + 1);
    if (holds(b, position)) return SONA_ERROR_DUPLICATE;
    const int64_t timeline = timeline_of(b, position, samples);
    if (position >= b.next + kSlots || b.held_samples + samples > b.max_held_samples) {
        ++b.stats.packets_discarded;  // no room: too early
        return SONA_ERROR_TOO_EARLY;
    }
    Slot &s = slot_for(b, position);
    s.position = position;
    s.held = true;
    s.length = length;
    s.samples = samples;
    s.silence = a.checked.view.silence;
    s.rate = s.silence ? 0 : a.rate;
    if (!s.silence) b.put_rate = a.rate;
    s.checked = a.checked;
    s.arrival_ms = arrival;
    s.timeline = timeline;
    std::memcpy(s.bytes.data(), a.bytes, static_cast<size_t>(length));
    ++b.held;
    b.held_samples += samples;
    if (position > b.furthest || b.furthest_samples == 0) {
        b.furthest = position;
        b.furthest_timeline = timeline;
        b.furthest_samples = samples;
    }
    observe_delay(b.delay, position, arrival - ms(b, timeline), ms(b, samples));
    if (position == b.next && b.waited_calls > 0)
        cover_late_packet(b.delay, arrival - ms(b, timeline), ms(b, samples));
    return SONA_ERROR_NONE;
}

}  // namespace

extern "C" {

SonaPlayout *sonaNewPlayoutAtRate(SonaDecState *dec, const SonaKey *key, int32_t rate) {
    if (!dec || (rate != 8000 && rate != 16000 && rate != 24000 && rate != 48000)) return nullptr;
    // Default-initialised: the packet slots' bytes are left as they are.
    auto *pb = new (std::nothrow) SonaPlayout;
    if (!pb) return nullptr;
    pb->dec = dec;
    pb->key = key;
    init_loss(pb->loss);
    pb->rate = rate;
    pb->scale = sona::rate_scale(rate);
    pb->samples_per_ms = rate / 1000.0;
    pb->ms_per_sample = 1000.0 / rate;
    pb->max_held_samples = static_cast<int32_t>(kMaxDelayMs * pb->samples_per_ms);
    pb->history = pb->start = at_rate(*pb, kStretchHistory);
    std::fill_n(pb->audio.begin(), pb->history, int16_t{0});
    pb->packet_samples = at_rate(*pb, pb->packet_samples);
    pb->put_rate = decoder_rate(*pb);
    // The converter for the codec the decoder already has is made now, so a
    // call that keeps to it allocates nothing later; others as runs need them.
    pb->resamplers.convert_to(rate);
    if (dec->descriptor && !pb->resamplers.make(pb->put_rate)) {
        delete pb;
        return nullptr;
    }
    return pb;
}

SonaPlayout *sonaNewPlayout(SonaDecState *dec, const SonaKey *key) {
    return sonaNewPlayoutAtRate(dec, key, sona::kNarrowbandRate);
}

void sonaDeletePlayout(SonaPlayout *pb) { delete pb; }

int32_t sonaPlayoutPut(SonaPlayout *pb, const uint8_t *packet, int32_t length, int64_t arrival_ms) {
    if (!pb) return 0;
    const int32_t error = put(*pb, packet, length, static_cast<double>(arrival_ms));
    pb->last_error = error;
    if (error == SONA_ERROR_NONE) return 1;
    ++pb->stats.refused[error];
    return 0;
}

int32_t sonaPlayoutGet(SonaPlayout *pb, int16_t *samples, int32_t count, int64_t now_ms) {
    if (!pb || !samples || count < 1 || count > kMaxGet) return 0;
    const double now = pb->latest_now_ms = std::max(static_cast<double>(now_ms), pb->latest_now_ms);
    for (int32_t written = 0; written < count;) {
        if (pb->pending == pb->chunk) {
            Moment m{now + ms(*pb, written), now + ms(*pb, written), at_rate(*pb, kIdleSamples), 0};
            if (count <= at_rate(*pb, kDecisionWindow))
                m = {m.play_ms, now, count - written, count};
            make_chunk(*pb, m);
        }
        const int32_t take = std::min(count - written, pb->chunk - pb->pending);
        std::copy_n(pb->audio.begin() + pb->start + pb->pending, take, samples + written);
        if (take > 0) count_handed(*pb, pb->pending, take, now + ms(*pb, written));
        pb->pending += take;
        written += take;
    }
    relax_target(pb->delay, ms(*pb, count));
    return count;
}

int32_t sonaPlayoutLastError(const SonaPlayout *pb) {
    return pb ? pb->last_error : SONA_ERROR_BAD_ARGUMENT;
}

void sonaPlayoutGetStats(const SonaPlayout *pb, SonaPlayoutStats *stats) {
    if (!stats) return;
    if (!pb) {
        *stats = SonaPlayoutStats{};
        return;
    }
    *stats = pb->stats;
    stats->packets_lost = expected(pb->loss) - pb->stats.packets_received;
}

}  // extern "C"
