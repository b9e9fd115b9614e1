// The playout buffer: packets as they arrive, samples as they are played.
#include <optional>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "packet_coding.hpp"

namespace sona::python {
namespace {

constexpr int32_t kMaxGet = host::kMaxBlock;            // as long as the longest packet
constexpr int64_t kLongestDelayMs = 1000;               // the buffer's largest delay
// Counted in samples: 8000 * 86400 = 691,200,000.
constexpr int64_t kLongestRun = int64_t{8000} * 86400;  // a day of output

// Members are destroyed in reverse order, so the buffer goes first, while the decoder and key it
// was built from are still alive. Keep it declared last.
struct Playout {
    std::shared_ptr<DecoderRecord> decoder;  // decodes for the buffer, which borrows it
    SharedKey key;
    sona::Playout buffer;
};

std::unique_ptr<Playout> make_playout(std::shared_ptr<DecoderRecord> decoder, SharedKey key,
                                      int32_t rate) {
    // None arrives as a null pointer, which the lines below would dereference.
    if (!decoder) throw py::type_error("decoder must be a sona.Decoder, not None");
    if (rate != 8000 && rate != 16000 && rate != 24000 && rate != 48000)
        throw py::value_error("rate must be 8000, 16000, 24000 or 48000");
    auto p = std::make_unique<Playout>();
    // Stored in the record before the buffer is built, so that the buffer is given the key this
    // object keeps alive.
    p->key = key ? std::move(key) : decoder->key;
    p->buffer = sona::Playout(decoder->dec, key_of(p->key), rate);
    if (!p->buffer) throw std::bad_alloc();
    // Moved last, because the lines above still read the decoder's key and its dec.
    p->decoder = std::move(decoder);
    return p;
}

bool put(Playout &p, const py::object &packet_object, int64_t arrival_ms) {
    // This reference holds the bytes for the whole call, so the view stays valid while other
    // threads run Python code.
    const py::bytes packet = bytes_argument(packet_object);
    const std::string_view bytes = packet;
    bool taken = false;
    {
        py::gil_scoped_release unlocked;
        // Taken after the GIL is released and given up before it is taken back, so no thread waits
        // for this lock while holding the GIL. The lock belongs to the decoder, not the buffer, so
        // two buffers over one decoder also take turns.
        const std::lock_guard held(p.decoder->lock);
        taken = p.buffer.put({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()},
                             arrival_ms);
    }
    return taken;
}

py::array_t<int16_t> get(Playout &p, int32_t count, int64_t now_ms) {
    if (count < 1 || count > kMaxGet)
        throw py::value_error("count is 1 to " + std::to_string(kMaxGet) + " samples");
    py::array_t<int16_t> out(count);
    // The array is allocated and its pointer fetched while the GIL is held; the block below
    // touches plain memory only.
    int16_t *samples = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard held(p.decoder->lock);
        (void)p.buffer.read({samples, static_cast<size_t>(count)}, now_ms);
    }
    return out;
}

// A whole arrival trace played as a host plays it, with the GIL released
// once: at each step from start_ms on, the packets that have arrived by
// then are put, then `count` samples are taken.
py::array_t<int16_t> run(Playout &p, const py::sequence &trace, int32_t count, int64_t step_ms,
                         int64_t start_ms, std::optional<int64_t> until_ms) {
    // The lower bound also keeps the division by count in the length check below from dividing by
    // zero.
    if (count < 1 || count > kMaxGet)
        throw py::value_error("count is 1 to " + std::to_string(kMaxGet) + " samples");
    if (step_ms < 1) throw py::value_error("step_ms must be at least 1");
    struct Arrival {
        int64_t at;
        std::string_view packet;
    };
    // Declared outside the unlocked block, so its references are dropped only once the GIL is held
    // again.
    std::vector<py::bytes> kept;  // holds the bytes the views point into
    std::vector<Arrival> arrivals;
    kept.reserve(trace.size());
    arrivals.reserve(trace.size());
    for (const py::handle entry : trace) {
        if (!py::isinstance<py::sequence>(entry) || py::len(entry) != 2)
            throw py::type_error("a trace holds (arrival_ms, packet) pairs");
        const auto pair = py::reinterpret_borrow<py::sequence>(entry);
        const auto at = pair[0].cast<int64_t>();
        // The play loop stops at the first packet still in the future, so an arrival at 20 listed
        // after one at 40 would be held back until 40. Equal times are allowed.
        if (!arrivals.empty() && at < arrivals.back().at)
            throw py::value_error("the trace must be in order of arrival");
        kept.push_back(bytes_argument(pair[1]));
        arrivals.push_back({at, kept.back()});
    }
    // With no until_ms and a last arrival at 500, the run ends at 1500. An empty trace counts from
    // start_ms instead.
    const int64_t until =
        until_ms.value_or((arrivals.empty() ? start_ms : arrivals.back().at) + kLongestDelayMs);
    // Rounded up, so a last partial step still plays: from 0 to 1050 in steps of 20 gives 1069 /
    // 20 = 53 steps, the last at 1040. An end at or before the start gives no steps and an empty
    // array.
    const int64_t steps = until > start_ms ? (until - start_ms + step_ms - 1) / step_ms : 0;
    // Dividing the limit avoids a product that could overflow before it is checked. With count 160
    // the most steps allowed are 4,320,000.
    if (steps > kLongestRun / count) throw py::value_error("a run gives at most a day of output");
    py::array_t<int16_t> out(steps * count);
    int16_t *samples = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        // Held for the whole run, so a put, get or stats call that shares this decoder waits until
        // the run has ended.
        const std::lock_guard held(p.decoder->lock);
        size_t next = 0;
        for (int64_t i = 0; i < steps; ++i) {
            // Packets are put with the time of the step, not their own arrival: with steps of 20
            // from 0, one that arrives at 25 is put at 40. One that arrives after the last step is
            // not put at all.
            const int64_t now = start_ms + i * step_ms;
            // next carries over from step to step, so a packet is offered once, whether or not the
            // buffer takes it.
            for (; next < arrivals.size() && arrivals[next].at <= now; ++next) {
                const std::string_view bytes = arrivals[next].packet;
                (void)p.buffer.put({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()},
                                   now);
            }
            (void)p.buffer.read({samples + i * count, static_cast<size_t>(count)}, now);
        }
    }
    return out;
}

py::dict stats(Playout &p) {
    SonaPlayoutStats s{};
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard held(p.decoder->lock);
        // Copies all counters under one lock, so they belong to the same moment. The dict is
        // filled afterwards, because creating Python objects needs the GIL.
        s = p.buffer.stats();
    }
    py::dict d;
    d["packets_received"] = s.packets_received;
    d["packets_lost"] = s.packets_lost;
    d["packets_discarded"] = s.packets_discarded;
    d["packets_recovered"] = s.packets_recovered;
    d["total_samples_received"] = s.total_samples_received;
    d["concealed_samples"] = s.concealed_samples;
    d["silent_concealed_samples"] = s.silent_concealed_samples;
    d["concealment_events"] = s.concealment_events;
    d["inserted_samples_for_deceleration"] = s.inserted_samples_for_deceleration;
    d["removed_samples_for_acceleration"] = s.removed_samples_for_acceleration;
    d["jitter_buffer_emitted_count"] = s.jitter_buffer_emitted_count;
    d["jitter_buffer_delay"] = s.jitter_buffer_delay;
    d["jitter_buffer_target_delay"] = s.jitter_buffer_target_delay;
    // Refused packets by the library's reason, those that happened.
    py::dict refused;
    // Starts past SONA_ERROR_NONE, which is no refusal, and leaves out reasons with a zero count,
    // so the dict is empty when nothing was refused.
    for (int32_t code = SONA_ERROR_NONE + 1; code < SONA_ERROR_COUNT; ++code)
        if (s.refused[code] > 0) refused[sonaErrorString(code)] = s.refused[code];
    d["refused"] = refused;
    return d;
}

}  // namespace

void bind_playout(py::module_ &m) {
    // No keep_alive policy is needed for the decoder or key: the C++ object holds shared pointers
    // to both, so Python code may drop its own references.
    py::class_<Playout>(m, "Playout",
                        R"(A playout buffer: packets in as they arrive, samples out as they play.

Playout(decoder, key=None, rate=8000)

decoder: the Decoder that decodes for the buffer; while the buffer lives,
    decode with the buffer only.
key: the Key packets must be signed with; None takes the decoder's.
rate: samples per second of what get returns (8000, 16000, 24000 or
    48000); packets of codecs at another rate are converted.

The buffer orders packets by sequence number, conceals the ones that do
not arrive in time and follows the measured jitter with its delay. Times
are milliseconds on one monotonic clock of the caller's.)")
        .def(py::init(&make_playout), py::arg("decoder"), py::arg("key") = py::none(),
             py::arg("rate") = 8000)
        .def("put", &put, py::arg("packet"), py::arg("arrival_ms"),
             R"(put(packet, arrival_ms) -> bool

Takes an arriving packet (bytes-like). Returns False when the buffer
refused it: forged or damaged, a duplicate, too late to play, or no room.)")
        .def("get", &get, py::arg("count"), py::arg("now_ms"),
             R"(get(count, now_ms) -> numpy.ndarray

The next `count` samples to play (1 to 32000), the first at `now_ms`:
decoded speech, concealment, or silence and comfort noise. The GIL is
released meanwhile.)")
        .def("run", &run, py::arg("trace"), py::kw_only(), py::arg("count") = 160,
             py::arg("step_ms") = 20, py::arg("start_ms") = 0, py::arg("until_ms") = py::none(),
             R"(run(trace, *, count=160, step_ms=20, start_ms=0, until_ms=None) -> numpy.ndarray

Plays a whole simulated arrival trace, as this loop of put() and get()
would, with the GIL released once:

    for now in range(start_ms, until_ms, step_ms):
        for each (arrival_ms, packet) of the trace with arrival_ms <= now, not yet put:
            put(packet, now)
        get(count, now)

trace: (arrival_ms, packet) pairs in order of arrival; lost packets are
    simply absent. until_ms: when the run ends (default: the last arrival
    plus 1000 ms, the buffer's largest delay, so every packet has had its
    time to play). Returns the samples played, count per step. Refused
    packets show in stats as put() would count them.)")
        .def_property_readonly("stats", &stats,
                               "The buffer's counters (WebRTC inbound-audio names) as a dict.");
}

}  // namespace sona::python
