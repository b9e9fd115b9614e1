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

// What a Python Encoder holds. `lock` guards `enc` and `packet`, which change with each block;
// `codec`, `key` and `description` are set by make_encoder() and then only read, so the functions
// here read them without it. `codec` is not owned.
struct Encoder {
    sona::Encoder enc = sona::Encoder::make();
    const host::CodecInfo *codec = nullptr;
    SharedKey key;
    // Grows to the largest room needed and is reused, so it can be longer than the packet in it;
    // its bytes hold only until the next encode().
    std::vector<uint8_t> packet;
    std::mutex lock;
    std::string description;  // the codec and the settings that differ from the defaults
};

using Decoder = DecoderRecord;

// Spelling and case must match exactly: 'High' raises.
sona::Hint quality_hint(const std::string &quality) {
    if (quality == "high") return sona::Hint::quality_high;
    if (quality == "medium") return sona::Hint::quality_medium;
    if (quality == "low") return sona::Hint::quality_low;
    throw py::value_error("quality is 'high', 'medium' or 'low', not '" + quality + "'");
}

// The Opus settings, each checked against its range and refused for other codecs.
struct OpusSettings {
    // An empty one leaves the encoder's own default in place.
    std::optional<int32_t> bit_rate, expected_loss, complexity;
};

// Needs e.codec to be set, as the checks read its name. An error may come after earlier settings
// were applied; that does no harm, because make_encoder() then discards the whole encoder.
void apply_opus_settings(Encoder &e, const OpusSettings &opus) {
    const struct {
        // A reference into `opus`, which outlives the table.
        const std::optional<int32_t> &value;
        const char *name;
        int32_t low, high;
        sona::Hint hint;
    } settings[] = {{opus.bit_rate, "bitrate", 6000, 40000, sona::Hint::opus_bit_rate},
                    {opus.expected_loss, "expected_loss", 0, 30, sona::Hint::opus_expected_loss},
                    {opus.complexity, "complexity", 0, 10, sona::Hint::opus_complexity}};
    for (const auto &s : settings) {
        // A setting not given is not checked either, so encoders of other codecs pass through here
        // with all three empty.
        if (!s.value) continue;
        if (!e.codec->name.starts_with("opus"))
            throw py::value_error(std::string(s.name) + " applies to Opus only, not to " +
                                  std::string(e.codec->name));
        // Both limits are allowed: a bitrate of 40000 passes and 40001 raises.
        if (*s.value < s.low || *s.value > s.high)
            throw py::value_error(std::string(s.name) + " is " + std::to_string(s.low) + " to " +
                                  std::to_string(s.high) + ", not " + std::to_string(*s.value));
        e.enc.hint(s.hint, *s.value);
    }
}

std::unique_ptr<Encoder> make_encoder(const py::object &codec, bool sequence, bool vox,
                                      bool silence, const std::optional<std::string> &quality,
                                      SharedKey key, std::optional<int32_t> bit_rate,
                                      std::optional<int32_t> expected_loss,
                                      std::optional<int32_t> complexity) {
    auto e = std::make_unique<Encoder>();
    // Raises for an unknown codec before anything is set. Only the address is kept, so the codec's
    // description has to outlive the encoder.
    e->codec = &codec_argument(codec);
    // The codec is set only if the encoder could be made; pybind11 turns the exception for either
    // failure into MemoryError.
    if (!e->enc || e->enc.set_codec(static_cast<sona::Codec>(e->codec->id)) < 0)
        throw std::bad_alloc();
    // The first hint gives the encoder its own copy of the settings.
    e->enc.hint(sona::Hint::sequence, sequence);
    e->enc.hint(sona::Hint::vox, vox);
    e->enc.hint(sona::Hint::silence, silence);
    if (quality) e->enc.hint(quality_hint(*quality));
    // Comes after the codec is chosen, since the settings are refused by its name.
    apply_opus_settings(*e, {bit_rate, expected_loss, complexity});
    e->description = std::string(e->codec->name);
    // Arguments are evaluated before `on` is looked at, so the texts below use value_or(): value()
    // would throw for each setting left out. Encoder('gsm', vox=True) is described as "gsm vox".
    const auto add = [&](bool on, const std::string &text) {
        if (on) e->description += " " + text;
    };
    // Listed when off, because on is the default.
    add(!sequence, "sequence=False");
    add(vox, "vox");
    add(silence, "silence");
    add(quality.has_value(), "quality=" + quality.value_or(""));
    add(bit_rate.has_value(), "bitrate=" + std::to_string(bit_rate.value_or(0)));
    add(expected_loss.has_value(), "expected_loss=" + std::to_string(expected_loss.value_or(0)));
    add(complexity.has_value(), "complexity=" + std::to_string(complexity.value_or(0)));
    add(key != nullptr, "keyed");
    // Moved only now: the description above still had to see whether there is a key.
    e->key = std::move(key);
    return e;
}

// One packet of `samples` into `packet`, packet_capacity() long; its length
// (0: none). Called with e.lock held.
size_t encode_block(Encoder &e, std::span<const int16_t> samples, std::span<uint8_t> packet) {
    // A negative result would become a huge size_t, so it is raised to 0 first and counts as no
    // packet.
    return static_cast<size_t>(std::max(e.enc.encode(samples, packet, key_of(e.key)), 0));
}

py::bytes encode(Encoder &e, const py::object &block) {
    // Must live until the block is coded: `samples` points into memory it holds, and is read
    // without the GIL.
    const SampleInput input(block);
    const std::span<const int16_t> samples = input.samples();
    if (samples.empty()) throw py::value_error("an empty block makes no packet");
    host::check_block(*e.codec, static_cast<int64_t>(samples.size()));
    // Declared outside the inner scope so that the lock is still held when the GIL is back.
    // e.packet is copied in the return statement, and without the lock another thread's encode()
    // could overwrite it first. Waiting for the GIL with the lock held cannot deadlock, as threads
    // wait for the lock only without the GIL.
    std::unique_lock<std::mutex> held;
    size_t n = 0;
    {
        py::gil_scoped_release unlocked;
        held = std::unique_lock(e.lock);
        const size_t room = host::packet_capacity(samples.size(), key_of(e.key));
        // Only ever grows, so that a run of equal blocks allocates once.
        if (e.packet.size() < room) e.packet.resize(room);
        n = encode_block(e, samples, e.packet);
    }
    // Copies the n bytes of this packet, not the whole buffer; n = 0 makes the b'' of a suppressed
    // block.
    return {reinterpret_cast<const char *>(e.packet.data()), n};
}

// A whole signal in blocks of the usual length, the last padded with
// silence, with the GIL released once. Each packet is coded where it stays
// until it becomes a bytes object: its block's share of one buffer, room
// for the largest packet. The buffers are left uninitialised: every length
// is set, and only the packets' own bytes are read.
py::list encode_signal(Encoder &e, const py::object &signal) {
    const SampleInput input(signal);
    const std::span<const int16_t> samples = input.samples();
    const auto block = static_cast<size_t>(host::default_block(*e.codec));
    // Rounded up: 400 samples in blocks of 160 make 3 packets, the last with 80 samples of signal.
    // An empty signal makes none and returns an empty list.
    const size_t count = (samples.size() + block - 1) / block;
    const size_t room = host::packet_capacity(block, key_of(e.key));
    const auto packets = std::make_unique_for_overwrite<uint8_t[]>(count * room);
    const auto lengths = std::make_unique_for_overwrite<size_t[]>(count);
    {
        // Declared before the lock, so destroyed after it: the lock is free again before this
        // thread waits for the GIL. Unlike encode(), nothing of the encoder is read afterwards, as
        // the packets lie in local buffers.
        py::gil_scoped_release unlocked;
        const std::lock_guard held(e.lock);
        // One block of zeros, allocated once; it supplies the padding of a short last block.
        std::vector<int16_t> last(block, 0);
        for (size_t i = 0; i < count; ++i) {
            std::span<const int16_t> part =
                samples.subspan(i * block, std::min(block, samples.size() - i * block));
            if (part.size() < block) {  // the last block only: `last` is still silence
                std::ranges::copy(part, last.begin());
                part = last;
            }
            // Packet i starts at i * room, however short the ones before it are.
            lengths[i] = encode_block(e, part, {packets.get() + i * room, room});
        }
    }
    // The list starts with null slots, which must be filled before any other Python code can see
    // it.
    py::list out(count);
    for (size_t i = 0; i < count; ++i) {
        py::bytes packet(reinterpret_cast<const char *>(packets.get() + i * room), lengths[i]);
        // The macro takes over the reference, hence release(); without it the bytes object would
        // be freed while the list still points to it.
        PyList_SET_ITEM(out.ptr(), static_cast<py::ssize_t>(i), packet.release().ptr());
    }
    return out;
}

// The bytes of a bytes object.
std::string_view packet_bytes(py::handle packet) {
    // These macros do not check the type, so callers pass a real bytes object, and keep it alive
    // as long as the view.
    const std::string_view bytes(PyBytes_AS_STRING(packet.ptr()),
                                 static_cast<size_t>(PyBytes_GET_SIZE(packet.ptr())));
    if (bytes.empty()) throw py::value_error("an empty packet holds no samples");
    if (bytes.size() > INT32_MAX) throw py::value_error("a packet this long is no packet");
    return bytes;
}

// One packet decoded into d.out; the samples it gave (0: refused). Called
// with d.lock held. Decoding works in place (decryption) on a copy, so the
// caller's bytes stay as they were.
size_t decode_one(Decoder &d, std::string_view bytes) {
    // As bytes, not chars, so that it is one memcpy.
    const auto *first = reinterpret_cast<const uint8_t *>(bytes.data());
    // Reuses the buffer's memory from packet to packet, and sets its size to exactly this
    // packet's.
    d.packet.assign(first, first + bytes.size());
    // Sized from the packet's length before decoding. The buffer does not shrink, so callers take
    // only the first n samples.
    if (d.out.size() < host::decode_capacity(bytes.size()))
        d.out.resize(host::decode_capacity(bytes.size()));
    // A refusal comes back as a negative number and becomes 0 here; the reason stays in the
    // decoder for refusal() to fetch.
    return static_cast<size_t>(std::max(d.dec.decode(d.packet, d.out, key_of(d.key)), 0));
}

// The stand-in for one lost packet into d.out: as long as the last packet
// decoded, which fit in out. Called with d.lock held.
size_t conceal_one(Decoder &d) {
    // Does not enlarge d.out: it relies on the room that decode_one() made.
    const int32_t n =
        sonaPacketConceal(d.out.data(), sona::detail::count_of(std::span(d.out)), d.dec.get());
    return static_cast<size_t>(std::max(n, 0));
}

// Keyed decoders raise for a refused packet unless told not to; unkeyed
// ones only when asked.
bool raises(const Decoder &d, std::optional<bool> strict) {
    // A given `strict` wins over the key: None with a key raises, None without one does not, and
    // False with a key does not.
    return strict.value_or(d.key != nullptr);
}

// Why the decoder refused its last packet. Called with d.lock held.
int32_t refusal(Decoder &d) { return sonaDecStateLastError(d.dec.get()); }

py::array_t<int16_t> decode(Decoder &d, const py::object &packet_object,
                            std::optional<bool> strict) {
    // Holds the bytes while they are read without the GIL. They cannot change meanwhile: bytes are
    // immutable, and a bytearray was copied into a new object.
    const py::bytes packet = bytes_argument(packet_object);
    const std::string_view bytes = packet_bytes(packet);
    // Held to the end of the function, as in encode(): both the refusal's reason and d.out are
    // read after the GIL is back, and must still be those of this packet.
    std::unique_lock<std::mutex> held;
    size_t n = 0;
    {
        py::gil_scoped_release unlocked;
        held = std::unique_lock(d.lock);
        n = decode_one(d, bytes);
    }
    if (n == 0 && raises(d, strict)) raise_refusal(refusal(d), "packet");
    // A copy, since the next call on this decoder overwrites d.out.
    return to_array(std::span<const int16_t>(d.out).first(n));
}

// The items of a sequence, as borrowed references that live as long as the
// returned tuple: a tuple of them, which code run meanwhile (a __bool__, a
// __bytes__) cannot change as it could a list.
std::pair<py::tuple, std::span<PyObject *const>> sequence_items(const py::sequence &sequence) {
    // A tuple passed in comes back as itself with one more reference; other sequences are read out
    // once, here.
    auto tuple = py::reinterpret_steal<py::tuple>(PySequence_Tuple(sequence.ptr()));
    if (!tuple) throw py::error_already_set();
    // The items lie inside the tuple object, so the pointer stays good when the handle to it is
    // moved into the result.
    PyObject *const *items = &PyTuple_GET_ITEM(tuple.ptr(), 0);
    return {std::move(tuple), {items, static_cast<size_t>(PyTuple_GET_SIZE(tuple.ptr()))}};
}

// Many packets with the GIL released once; `lost` marks those to conceal
// instead. A refused packet ends the batch with an error when the decoder
// raises, else adds nothing. The samples go straight from the decoder's
// buffer into the vector the returned array takes over.
py::array_t<int16_t> decode_packets(Decoder &d, const py::sequence &packet_objects,
                                    const std::optional<py::sequence> &lost_objects,
                                    std::optional<bool> strict) {
    // packets_held looks unused but has to stay in scope: the items, and the views of their bytes,
    // are borrowed from it.
    const auto [packets_held, packet_items] = sequence_items(packet_objects);
    const size_t count = packet_items.size();
    std::vector<uint8_t> lost(count, 0);
    if (lost_objects) {
        const auto [lost_held, lost_items] = sequence_items(*lost_objects);
        if (lost_items.size() != count)
            throw py::value_error("lost has " + std::to_string(lost_items.size()) +
                                  " entries for " + std::to_string(count) + " packets");
        for (size_t i = 0; i < count; ++i) {
            // May run the object's own Python code and fail with -1. It therefore happens before
            // the GIL is released and the decoder locked.
            const int truth = PyObject_IsTrue(lost_items[i]);
            if (truth < 0) throw py::error_already_set();
            lost[i] = static_cast<uint8_t>(truth);
        }
    }
    // The views point into the tuple's bytes objects, or into `converted`,
    // the bytes made of other bytes-like objects.
    std::vector<py::bytes> converted;
    std::vector<std::string_view> packets(count);
    for (size_t i = 0; i < count; ++i) {
        // The object in a lost packet's place is not looked at, so it may be None; its view stays
        // empty.
        if (lost[i]) continue;
        py::handle packet = packet_items[i];
        // Growing `converted` moves only the handles, not the bytes they refer to, so views made
        // earlier stay valid.
        if (!PyBytes_CheckExact(packet.ptr()))
            packet = converted.emplace_back(bytes_argument(packet));
        // Every packet to decode is checked before the first one is decoded, so an empty one
        // raises without touching the decoder's state.
        packets[i] = packet_bytes(packet);
    }
    std::vector<int16_t> out;
    // The value `count` means that no packet was refused.
    size_t first_refused = count;
    int32_t why = SONA_ERROR_NONE;
    {
        py::gil_scoped_release unlocked;
        // Held for the whole batch, so that packets from other threads cannot come between these
        // and disturb the codec's state.
        const std::lock_guard held(d.lock);
        const bool raising = raises(d, strict);
        for (size_t i = 0; i < count; ++i) {
            const size_t n = lost[i] ? conceal_one(d) : decode_one(d, packets[i]);
            // Concealment can rightly give nothing, such as before the first packet, so only a
            // decoded packet with no samples counts as refused.
            if (n == 0 && !lost[i] && raising) {
                first_refused = i;
                // Fetched under the lock, but raised only after this scope, since making a Python
                // exception needs the GIL.
                why = refusal(d);
                // Packets before the refused one have already moved the decoder on, although their
                // samples are dropped when the error is raised.
                break;
            }
            // Room for packets as long as the first, so the samples are copied once.
            if (out.empty()) out.reserve(n * count);
            out.insert(out.end(), d.out.begin(), d.out.begin() + static_cast<ptrdiff_t>(n));
        }
    }
    if (first_refused < count) raise_refusal(why, "packet " + std::to_string(first_refused));
    // Runs without the lock: `out` belongs to this call alone.
    return to_array(std::move(out));
}

py::array_t<int16_t> conceal(Decoder &d) {
    size_t n = 0;
    // Outlives the inner scope for the same reason as in decode(): d.out is copied after the GIL
    // is back.
    std::unique_lock<std::mutex> held;
    {
        py::gil_scoped_release unlocked;
        held = std::unique_lock(d.lock);
        n = conceal_one(d);
    }
    return to_array(std::span<const int16_t>(d.out).first(n));
}

}  // namespace

void bind_codecs(py::module_ &m) {
    // Has no constructor, so Python code gets its Codec objects from this module and cannot make
    // new ones.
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
        .def_readonly("sample_rate", &host::CodecInfo::sample_rate,
                      "Samples per second of the blocks it codes and the samples it decodes: "
                      "8000, or 16000 and 48000 for the wideband codecs; the counts above are "
                      "at it.")
        // Equal to its name too, so hashed as the name is.
        .def("__eq__",
             [](const host::CodecInfo &a, const py::object &b) -> py::object {
                 // Lets codec == 'gsm' work; the comparison is exact, including case.
                 if (py::isinstance<py::str>(b)) return py::bool_(a.name == b.cast<std::string>());
                 if (py::isinstance<host::CodecInfo>(b))
                     return py::bool_(a.id == b.cast<const host::CodecInfo &>().id);
                 // Lets Python try the other operand and then fall back on identity, so comparing
                 // with a number gives False instead of an error.
                 return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             })
        .def("__hash__",
             [](const host::CodecInfo &c) { return py::hash(py::str(std::string(c.name))); })
        .def("__repr__", [](const host::CodecInfo &c) {
            return "<sona.Codec " + std::string(c.name) + " id=" + std::to_string(c.id) + " " +
                   std::to_string(c.bit_rate) + " bit/s " + std::to_string(c.sample_rate) +
                   " samples/s>";
        });

    m.def(
        "codecs",
        [] {
            // A new list on each call, which the caller may change; its items refer to the
            // catalogue's own entries, which Python does not free.
            py::list out;
            for (const host::CodecInfo &c : host::codec_catalog())
                out.append(py::cast(&c, py::return_value_policy::reference));
            return out;
        },
        "codecs() -> list[Codec]\n\nThe codecs this build of the library carries, by id.");
}

void bind_coding(py::module_ &m) {
    // Keeps pybind11's default holder, a unique_ptr, which is what make_encoder() returns.
    py::class_<Encoder>(m, "Encoder", R"(Encodes blocks of samples into packets with one codec.

Encoder(codec, *, sequence=True, vox=False, silence=False, quality=None, key=None,
        bitrate=None, expected_loss=None, complexity=None)

codec: a name such as 'gsm' (see codecs()), an id or a Codec.
sequence: packets carry sequence numbers, so a decoder drops late ones
    and starts afresh after a loss.
vox: voice activation: silent blocks make no packet (an empty bytes).
silence: with vox, silent blocks make silence packets instead, which
    decode to comfort noise when the decoder has silence on.
quality: None, 'high', 'medium' or 'low': the GSM and CELP search effort.
key: None, or the Key that encrypts and signs every packet.
bitrate, expected_loss, complexity: Opus only (ValueError for other
    codecs): the bit rate, 6000 to 40000 bit/s (default 12000); the packet
    loss to add in-band redundancy for, 0 to 30 percent (libopus adds it
    only from about 18000 bit/s, 16000 at 30 %); the encoder's effort, 0
    to 10 (default 10).

The settings are this encoder's own: encoders on other threads are not
affected. One encoder may be shared by threads; its calls then run one at
a time.)")
        .def(py::init(&make_encoder), py::arg("codec"), py::kw_only(), py::arg("sequence") = true,
             py::arg("vox") = false, py::arg("silence") = false, py::arg("quality") = py::none(),
             py::arg("key") = py::none(), py::arg("bitrate") = py::none(),
             py::arg("expected_loss") = py::none(), py::arg("complexity") = py::none())
        .def("__repr__", [](const Encoder &e) { return "<sona.Encoder " + e.description + ">"; })
        .def("encode_signal", &encode_signal, py::arg("samples"),
             R"(encode_signal(samples) -> list[bytes]

Encodes a whole signal (a 1-D array as encode() takes) in blocks of
`block` samples, the last block padded with silence: the packets encode()
would give for those blocks, one per block (b'' where voice activation
suppressed one), made with the GIL released once for them all.)")
        .def("encode", &encode, py::arg("block"),
             R"(encode(block) -> bytes

Encodes one block into one packet. The block is a 1-D NumPy array of int16
samples at the codec's rate (codec.sample_rate: 8000 but for the wideband
codecs), or of float32/float64 in -1..1 (scaled by 32767,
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
            "The block length of encode_signal(): one frame, or 20 ms (160 samples at 8000 "
            "samples/s) for the codecs that take any length.")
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
                 // Returns a shared_ptr to match the holder declared above. An error on the way
                 // frees the half-made decoder.
                 auto d = std::make_shared<Decoder>();
                 if (!d->dec) throw std::bad_alloc();
                 d->dec.hint(sona::Hint::silence, silence);
                 // The record's own copy of the setting, which __repr__ reads without asking the
                 // library.
                 d->silence = silence;
                 if (noise_level) {
                     // 0 and 1000 are both allowed; None skips the hint and keeps the default
                     // level.
                     if (*noise_level < 0 || *noise_level > 1000)
                         throw py::value_error("noise_level is 0 to 1000");
                     d->dec.hint(sona::Hint::noise_level, *noise_level);
                 }
                 d->key = std::move(key);
                 return d;
             }),
             py::arg("key") = py::none(), py::kw_only(), py::arg("silence") = false,
             py::arg("noise_level") = py::none())
        .def("__repr__",
             [](Decoder &d) {
                 // Copied out under the lock, as a decode() on another thread may be switching the
                 // codec. The GIL is released first and taken back last, so printing a busy
                 // decoder waits without stopping other Python threads.
                 sona::Codec id;
                 {
                     py::gil_scoped_release unlocked;
                     const std::lock_guard held(d.lock);
                     id = d.dec.codec();
                 }
                 // Null when the id is that of no codec in the catalogue; a keyed decoder then
                 // prints as <sona.Decoder codec=None keyed>.
                 const host::CodecInfo *c = host::codec_by_id(static_cast<int32_t>(id));
                 return "<sona.Decoder codec=" + (c ? std::string(c->name) : "None") +
                        (d.key ? " keyed" : "") + (d.silence ? " silence" : "") + ">";
             })
        .def("decode", &decode, py::arg("packet"), py::kw_only(), py::arg("strict") = py::none(),
             R"(decode(packet, *, strict=None) -> numpy.ndarray

Decodes one packet (bytes, bytearray, memoryview or any bytes-like object)
into an int16 array at the rate of its codec (sample_rate). A packet the decoder refuses
(forged, damaged, late, of no codec) raises when the decoder has a key;
without one it gives an empty array. strict=False gives the empty array
with a key too; strict=True raises without one. The exception is a
PacketError (a ValueError) whose reason says why: AuthenticationError for
a forged or damaged packet or another key, ReplayError (an
AuthenticationError) for one accepted before, LateError for a late one,
CodecError for an id of no codec in this build. The GIL is released while the packet is decoded. Raises
ValueError for an empty packet.)")
        .def("decode_packets", &decode_packets, py::arg("packets"), py::kw_only(),
             py::arg("lost") = py::none(), py::arg("strict") = py::none(),
             R"(decode_packets(packets, *, lost=None, strict=None) -> numpy.ndarray

Decodes a sequence of packets into one int16 array, as decode() on each
in turn would, with the GIL released once for them all. `lost`, a
sequence of booleans as long as `packets`, marks the packets to conceal
in their place (as conceal() does; the packet there is not read). A
refused packet raises as decode() would, naming its index, or with
strict=False adds nothing.)")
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
                // Only the id is read under the lock; the lookup and the Python object are made
                // after it is released and the GIL is back.
                sona::Codec id;
                {
                    py::gil_scoped_release unlocked;
                    const std::lock_guard held(d.lock);
                    id = d.dec.codec();
                }
                const host::CodecInfo *c = host::codec_by_id(static_cast<int32_t>(id));
                if (!c) return py::none();
                // Refers to the catalogue's entry without copying or owning it, as codecs() does.
                return py::cast(c, py::return_value_policy::reference);
            },
            "The Codec of the last packet that switched the decoder, or None at first.")
        .def_property_readonly(
            "sample_rate",
            [](Decoder &d) {
                // The rate is read into the return value before the lock and then the GIL are
                // restored; pybind11 makes the Python int from it only afterwards.
                py::gil_scoped_release unlocked;
                const std::lock_guard held(d.lock);
                return sonaDecStateSampleRate(d.dec.get());
            },
            "Samples per second of what the decoder gave last: its codec's rate (8000, or "
            "16000 and 48000 for the wideband codecs); resample() converts it.")
        .def_property_readonly(
            "key", [](const Decoder &d) { return d.key; }, "The Key of the packets, or None.");
}

}  // namespace sona::python
