// The playout buffer: packets as they arrive, samples as they are played.
#include <string>

#include "bindings.hpp"
#include "packet_coding.hpp"

namespace sona::python {
namespace {

constexpr int32_t kMaxGet = host::kMaxBlock;  // as long as the longest packet

struct Playout {
    std::shared_ptr<DecoderRecord> decoder;  // decodes for the buffer, which borrows it
    SharedKey key;
    sona::Playout buffer;
};

std::unique_ptr<Playout> make_playout(std::shared_ptr<DecoderRecord> decoder, SharedKey key) {
    auto p = std::make_unique<Playout>();
    p->key = key ? std::move(key) : decoder->key;
    p->buffer = sona::Playout(decoder->dec, key_of(p->key));
    if (!p->buffer) throw std::bad_alloc();
    p->decoder = std::move(decoder);
    return p;
}

bool put(Playout &p, const py::object &packet_object, int64_t arrival_ms) {
    const py::bytes packet = bytes_argument(packet_object);
    const std::string_view bytes = packet;
    bool taken = false;
    {
        py::gil_scoped_release unlocked;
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
    int16_t *samples = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard held(p.decoder->lock);
        (void)p.buffer.read({samples, static_cast<size_t>(count)}, now_ms);
    }
    return out;
}

py::dict stats(Playout &p) {
    SonaPlayoutStats s{};
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard held(p.decoder->lock);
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
    return d;
}

}  // namespace

void bind_playout(py::module_ &m) {
    py::class_<Playout>(m, "Playout",
                        R"(A playout buffer: packets in as they arrive, samples out as they play.

Playout(decoder, key=None)

decoder: the Decoder that decodes for the buffer; while the buffer lives,
    decode with the buffer only.
key: the Key packets must be signed with; None takes the decoder's.

The buffer orders packets by sequence number, conceals the ones that do
not arrive in time and follows the measured jitter with its delay. Times
are milliseconds on one monotonic clock of the caller's.)")
        .def(py::init(&make_playout), py::arg("decoder"), py::arg("key") = py::none())
        .def("put", &put, py::arg("packet"), py::arg("arrival_ms"),
             R"(put(packet, arrival_ms) -> bool

Takes an arriving packet (bytes-like). Returns False when the buffer
refused it: forged or damaged, a duplicate, too late to play, or no room.)")
        .def("get", &get, py::arg("count"), py::arg("now_ms"),
             R"(get(count, now_ms) -> numpy.ndarray

The next `count` samples to play (1 to 32000), the first at `now_ms`:
decoded speech, concealment, or silence and comfort noise. The GIL is
released meanwhile.)")
        .def_property_readonly("stats", &stats,
                               "The buffer's counters (WebRTC inbound-audio names) as a dict.");
}

}  // namespace sona::python
