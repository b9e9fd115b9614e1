// Codecs, encoders and decoders. Each coder has its own settings, and a
// lock of its own, so Python threads may code on separate coders at once
// with the GIL released, and share one coder without racing on it. As for
// DecoderRecord, locks are taken only with the GIL released.
#include <algorithm>
#include <optional>
#include <string>

#include "bindings.hpp"
#include "packet_coding.hpp"

namespace sona::python {
namespace {

struct Encoder {
    sona::Encoder enc = sona::Encoder::make();
    const host::CodecInfo *codec = nullptr;
    SharedKey key;
    std::vector<uint8_t> packet;
    std::mutex lock;
};

using Decoder = DecoderRecord;

sona::Hint quality_hint(const std::string &quality) {
    if (quality == "high") return sona::Hint::quality_high;
    if (quality == "medium") return sona::Hint::quality_medium;
    if (quality == "low") return sona::Hint::quality_low;
    throw py::value_error("quality is 'high', 'medium' or 'low', not '" + quality + "'");
}

std::unique_ptr<Encoder> make_encoder(const py::object &codec, bool sequence, bool vox,
                                      bool silence, const std::optional<std::string> &quality,
                                      SharedKey key) {
    auto e = std::make_unique<Encoder>();
    e->codec = &codec_argument(codec);
    if (!e->enc || e->enc.set_codec(static_cast<sona::Codec>(e->codec->id)) < 0)
        throw std::bad_alloc();
    // The first hint gives the encoder its own copy of the settings.
    e->enc.hint(sona::Hint::sequence, sequence);
    e->enc.hint(sona::Hint::vox, vox);
    e->enc.hint(sona::Hint::silence, silence);
    if (quality) e->enc.hint(quality_hint(*quality));
    e->key = std::move(key);
    return e;
}

py::bytes encode(Encoder &e, const py::object &block) {
    const SampleInput input(block);
    const std::span<const int16_t> samples = input.samples();
    if (samples.empty()) throw py::value_error("an empty block makes no packet");
    host::check_block(*e.codec, static_cast<int64_t>(samples.size()));
    std::unique_lock<std::mutex> held;
    int32_t n = 0;
    {
        py::gil_scoped_release unlocked;
        held = std::unique_lock(e.lock);
        // Room for mu-law's byte per sample (or a silence packet's count)
        // and the key's overhead; every other codec needs less.
        const sona::Key *key = key_of(e.key);
        const size_t room = std::max<size_t>(samples.size(), 2) +
                            static_cast<size_t>(sonaPacketOverhead(key ? key->get() : nullptr, 1));
        if (e.packet.size() < room) e.packet.resize(room);
        n = e.enc.encode(samples, e.packet, key);
    }
    return {reinterpret_cast<const char *>(e.packet.data()), static_cast<size_t>(std::max(n, 0))};
}

std::string_view packet_bytes(const py::bytes &packet) {
    const std::string_view bytes = packet;
    if (bytes.empty()) throw py::value_error("an empty packet holds no samples");
    if (bytes.size() > INT32_MAX) throw py::value_error("a packet this long is no packet");
    return bytes;
}

py::array_t<int16_t> decode(Decoder &d, const py::object &packet_object, bool strict) {
    const py::bytes packet = bytes_argument(packet_object);
    const std::string_view bytes = packet_bytes(packet);
    std::unique_lock<std::mutex> held;
    int32_t n = 0;
    {
        py::gil_scoped_release unlocked;
        held = std::unique_lock(d.lock);
        // Decoding works in place (decryption): the caller's bytes stay as they were.
        d.packet.assign(bytes.begin(), bytes.end());
        if (d.out.size() < host::decode_capacity(bytes.size()))
            d.out.resize(host::decode_capacity(bytes.size()));
        n = d.dec.decode(d.packet, d.out, key_of(d.key));
    }
    if (n <= 0 && strict) {
        if (d.key)
            raise_authentication_error(
                "packet refused: forged, damaged, replayed or late, or made with another key");
        throw py::value_error("packet refused: damaged, late or of no codec");
    }
    return to_array(std::span<const int16_t>(d.out).first(static_cast<size_t>(std::max(n, 0))));
}

py::array_t<int16_t> conceal(Decoder &d) {
    int32_t n = 0;
    std::unique_lock<std::mutex> held;
    {
        py::gil_scoped_release unlocked;
        held = std::unique_lock(d.lock);
        // The stand-in is as long as the last packet decoded, which fit in out.
        n = sonaPacketConceal(d.out.data(), sona::detail::count_of(std::span(d.out)), d.dec.get());
    }
    return to_array(std::span<const int16_t>(d.out).first(static_cast<size_t>(std::max(n, 0))));
}

}  // namespace

void bind_codecs(py::module_ &m) {
    py::class_<host::CodecInfo>(m, "Codec", "A codec of this build, as the library describes it.")
        .def_property_readonly(
            "name", [](const host::CodecInfo &c) { return std::string(c.name); },
            "Short lower-case name, such as 'gsm' or 'celp-4500'.")
        .def_readonly("id", &host::CodecInfo::id, "The codec id a packet's first byte carries.")
        .def_readonly("samples_per_frame", &host::CodecInfo::frame_samples,
                      "Samples per frame; 0 for codecs that code blocks of any length.")
        .def_readonly(
            "bytes_per_frame", &host::CodecInfo::frame_bytes,
            "Payload bytes per frame (the largest, for variable frames); 0 without frames.")
        .def_readonly("bit_rate", &host::CodecInfo::bit_rate,
                      "Payload bits per second, without packet overhead.")
        .def_readonly("delay_samples", &host::CodecInfo::delay_samples,
                      "Samples from an input sample to its decoded output.")
        .def_readonly("variable_frames", &host::CodecInfo::variable_frames,
                      "True when frames vary in length and tell their own.")
        .def_readonly("block_multiple", &host::CodecInfo::block_multiple,
                      "Blocks to encode are multiples of this many samples: the frame, 2 for "
                      "ADPCM, 1 for mu-law.")
        .def("__eq__",
             [](const host::CodecInfo &a, const host::CodecInfo &b) { return a.id == b.id; })
        .def("__hash__", [](const host::CodecInfo &c) { return c.id; })
        .def("__repr__", [](const host::CodecInfo &c) {
            return "<sona.Codec " + std::string(c.name) + " id=" + std::to_string(c.id) + " " +
                   std::to_string(c.bit_rate) + " bit/s>";
        });

    m.def(
        "codecs",
        [] {
            py::list out;
            for (const host::CodecInfo &c : host::codec_catalog())
                out.append(py::cast(&c, py::return_value_policy::reference));
            return out;
        },
        "codecs() -> list[Codec]\n\nThe codecs this build of the library carries, by id.");
}

void bind_coding(py::module_ &m) {
    py::class_<Encoder>(m, "Encoder", R"(Encodes blocks of samples into packets with one codec.

Encoder(codec, *, sequence=True, vox=False, silence=False, quality=None, key=None)

codec: a name such as 'gsm' (see codecs()), an id or a Codec.
sequence: packets carry sequence numbers, so a decoder drops late ones
    and starts afresh after a loss.
vox: voice activation: silent blocks make no packet (an empty bytes).
silence: with vox, silent blocks make silence packets instead, which
    decode to comfort noise when the decoder has silence on.
quality: None, 'high', 'medium' or 'low': the GSM and CELP search effort.
key: None, or the Key that encrypts and signs every packet.

The settings are this encoder's own: encoders on other threads are not
affected. One encoder may be shared by threads; its calls then run one at
a time.)")
        .def(py::init(&make_encoder), py::arg("codec"), py::kw_only(), py::arg("sequence") = true,
             py::arg("vox") = false, py::arg("silence") = false, py::arg("quality") = py::none(),
             py::arg("key") = py::none())
        .def("encode", &encode, py::arg("block"),
             R"(encode(block) -> bytes

Encodes one block into one packet. The block is a 1-D NumPy array of int16
samples at 8000 samples/s, or of float32/float64 in -1..1 (scaled by 32767,
rounded, clipped). Frame codecs take a whole number of frames
(codec.samples_per_frame), ADPCM an even count, mu-law any; at most 32000
samples. Returns the packet, or b'' when voice activation suppressed the
block. The GIL is released while the block is coded.

Raises TypeError for another dtype, ValueError for another shape, an empty
block or a length the codec cannot code.)")
        .def_property_readonly(
            "codec", [](const Encoder &e) { return e.codec; }, py::return_value_policy::reference,
            "The Codec of the packets.")
        .def_property_readonly(
            "block", [](const Encoder &e) { return host::default_block(*e.codec); },
            "The usual block length: one frame, or 160 samples (20 ms) for the waveform codecs.")
        .def_property_readonly(
            "key", [](const Encoder &e) { return e.key; }, "The Key of the packets, or None.");

    // Shared: a playout buffer keeps the decoder it decodes with.
    py::class_<Decoder, std::shared_ptr<Decoder>>(m, "Decoder",
                                                  R"(Decodes packets of any codec into samples.

Decoder(key=None, *, silence=False, noise_level=None)

key: None, or the Key every packet must be signed with.
silence: silence packets decode to comfort noise (else to zeros).
noise_level: the comfort-noise level, 0 to 1000 (None: the default).

The decoder follows the codec each packet names. Its settings, and its
comfort-noise generator, are its own. One decoder may be shared by threads;
its calls then run one at a time.)")
        .def(py::init([](SharedKey key, bool silence, std::optional<int32_t> noise_level) {
                 auto d = std::make_shared<Decoder>();
                 if (!d->dec) throw std::bad_alloc();
                 d->dec.hint(sona::Hint::silence, silence);
                 if (noise_level) {
                     if (*noise_level < 0 || *noise_level > 1000)
                         throw py::value_error("noise_level is 0 to 1000");
                     d->dec.hint(sona::Hint::noise_level, *noise_level);
                 }
                 d->key = std::move(key);
                 return d;
             }),
             py::arg("key") = py::none(), py::kw_only(), py::arg("silence") = false,
             py::arg("noise_level") = py::none())
        .def("decode", &decode, py::arg("packet"), py::kw_only(), py::arg("strict") = false,
             R"(decode(packet, *, strict=False) -> numpy.ndarray

Decodes one packet (bytes, bytearray, memoryview or any bytes-like object)
into an int16 array at 8000 samples/s. A packet the decoder refuses
(forged, damaged, late, of no codec) gives an empty array, or with
strict=True raises AuthenticationError when the decoder has a key and
ValueError when it has none. The GIL is released while the packet is
decoded. Raises ValueError for an empty packet.)")
        .def("conceal", &conceal,
             R"(conceal() -> numpy.ndarray

Stands in for one lost packet: samples that carry on the sound of the
packets decoded before, as many as the last packet gave, fading to silence
(or comfort noise with silence on) over 60 ms of consecutive losses. Call
it once per missing packet instead of decode(); with sequence numbers, a
gap covered by exactly one call per missing packet keeps the codec's
state. Empty before the first packet decoded. The GIL is released.)")
        .def_property_readonly(
            "codec",
            [](Decoder &d) -> py::object {
                sona::Codec id;
                {
                    py::gil_scoped_release unlocked;
                    const std::lock_guard held(d.lock);
                    id = d.dec.codec();
                }
                const host::CodecInfo *c = host::codec_by_id(static_cast<int32_t>(id));
                if (!c) return py::none();
                return py::cast(c, py::return_value_policy::reference);
            },
            "The Codec of the last packet that switched the decoder, or None at first.")
        .def_property_readonly(
            "key", [](const Decoder &d) { return d.key; }, "The Key of the packets, or None.");
}

}  // namespace sona::python
