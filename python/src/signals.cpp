// Whole signals: coded at any rate through the host layer's encoder, decoder
// and resampler, and measured with its quality figures.
#include <string>

#include "bindings.hpp"
#include "packet_coding.hpp"
#include "quality.hpp"
#include "resampler.hpp"

namespace sona::python {
namespace {

constexpr int32_t kLibraryRate = 8000;
constexpr int32_t kMaxRate = 768000;
// The longest delay compare searches: 2 s, as `sona roundtrip --max-delay`.
constexpr int kMaxDelay = 16000;

std::vector<int16_t> resampled(std::span<const int16_t> in, int32_t from, int32_t to) {
    if (from == to) return {in.begin(), in.end()};
    host::Resampler resampler(from, to);
    std::vector<int16_t> out;
    resampler.process(in, out);
    resampler.process({}, out);
    return out;
}

// Encodes and decodes `signal` (8000 samples/s) block by block, as
// `sona roundtrip` does, the decoder concealing the lost packets; the
// result is as long as the signal and in time with it.
std::vector<int16_t> code(std::span<const int16_t> signal, const host::CodecInfo &codec,
                          const sona::Key *key, host::RandomLoss lost) {
    const int32_t block = host::default_block(codec);
    host::PacketEncoder encoder(codec, block, key);
    host::PacketDecoder decoder(key, UINT64_MAX);
    // Settings of their own, so that other threads' coders do not interfere.
    encoder.state().hint(sona::Hint::sequence, 1);
    decoder.state().hint(sona::Hint::silence, 0);
    std::vector<int16_t> out;
    out.reserve(signal.size() + static_cast<size_t>(block));
    for (size_t at = 0; at < signal.size(); at += static_cast<size_t>(block)) {
        const auto packet =
            encoder.encode(signal.subspan(at, std::min<size_t>(block, signal.size() - at)));
        if (packet.empty()) continue;
        const bool lose = lost.next();
        const auto decoded =
            lose ? decoder.conceal(encoder.coded_samples()) : decoder.decode(packet);
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    out.resize(signal.size());
    return out;
}

std::span<const int16_t> nonempty(const SampleInput &input, const char *what) {
    if (input.samples().empty()) throw py::value_error(std::string(what) + " is empty");
    return input.samples();
}

py::array roundtrip(const py::object &signal, const py::object &codec_name, int32_t rate,
                    double loss, uint32_t seed, SharedKey key) {
    const SampleInput input(signal);
    const host::CodecInfo &codec = codec_argument(codec_name);
    if (rate < 1 || rate > kMaxRate)
        throw py::value_error("rate is 1 to " + std::to_string(kMaxRate) + " samples/s");
    if (!(loss >= 0 && loss <= 100)) throw py::value_error("loss is a percentage from 0 to 100");
    const std::span<const int16_t> samples = nonempty(input, "the signal");
    std::vector<int16_t> out;
    {
        py::gil_scoped_release unlocked;
        const std::vector<int16_t> coded =
            code(resampled(samples, rate, kLibraryRate), codec, key_of(key), {loss / 100, seed});
        out = resampled(coded, kLibraryRate, rate);
        out.resize(samples.size());
    }
    return input.like_input(out);
}

py::dict compare(const py::object &reference, const py::object &decoded, int max_delay) {
    const SampleInput ref(reference), test(decoded);
    const auto r = nonempty(ref, "the reference");
    const auto t = nonempty(test, "the decoded signal");
    if (max_delay < 0 || max_delay > kMaxDelay)
        throw py::value_error("max_delay is 0 to " + std::to_string(kMaxDelay) + " samples");
    measure::Quality q;
    {
        py::gil_scoped_release unlocked;
        q = measure::measure_quality(r, t, max_delay);
    }
    py::dict out;
    out["delay"] = q.delay;
    out["segmental_snr"] = q.segmental_snr;
    out["spectral_distance"] = q.spectral_distance;
    return out;
}

}  // namespace

void bind_signals(py::module_ &m) {
    m.def("roundtrip", &roundtrip, py::arg("signal"), py::arg("codec"), py::kw_only(),
          py::arg("rate") = kLibraryRate, py::arg("loss") = 0.0, py::arg("seed") = 1,
          py::arg("key") = py::none(),
          R"(roundtrip(signal, codec, *, rate=8000, loss=0.0, seed=1, key=None) -> numpy.ndarray

Encodes a whole signal with one codec and decodes it again, as the sona
tool's roundtrip command does: resampled to 8000 samples/s (libsoxr) when
`rate` is another, coded in blocks of one frame (160 samples for the
waveform codecs, the last block padded), decoded, and resampled back. The
result has the signal's length and kind (int16, or the float dtype in
-1..1) and lags it by the codec's delay. `loss` is the percentage of
packets lost at random, as `sona roundtrip --loss` takes it: the same loss
and seed lose the same packets as `sona roundtrip --loss LOSS --seed SEED`,
each concealed by the decoder. With a Key the packets
are encrypted and signed on the way. The GIL is released while it codes.)");

    m.def("compare", &compare, py::arg("reference"), py::arg("decoded"), py::kw_only(),
          py::arg("max_delay") = measure::kDefaultMaxDelay,
          R"(compare(reference, decoded, *, max_delay=1600) -> dict

The quality figures of the sona tool for a decoded signal against its
reference, both at 8000 samples/s: 'delay', the samples by which `decoded`
lags (searched from 0 to max_delay, at most 16000), and at that delay 'segmental_snr'
(dB, mean of 20 ms frames each clamped to -10..60 dB) and
'spectral_distance' (dB, mean log-spectral distance of 20 ms frames).)");
}

}  // namespace sona::python
