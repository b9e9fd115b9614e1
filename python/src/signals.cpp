// Whole signals: coded at any rate through the host layer's encoder, decoder
// and resampler, and measured with its quality figures.
#include <optional>
#include <string>

#include "bindings.hpp"
#include "packet_coding.hpp"
#include "quality.hpp"
#include "resampler.hpp"

namespace sona::python {
namespace {

using host::kLibraryRate;
// Upper end of what check_rate lets through for roundtrip and resample; compare has the narrower
// range below.
constexpr int32_t kMaxRate = 768000;
// The rates compare measures at.
constexpr int32_t kMinMeasureRate = 8000, kMaxMeasureRate = 48000;

// Throws ValueError for a rate outside the range. The name goes into the message, so that resample
// can tell which of its two rates is wrong. Callers run it while they still hold the GIL, before
// any resampling starts.
void check_rate(int32_t rate, const char *name = "rate") {
    if (rate < 1 || rate > kMaxRate)
        throw py::value_error(std::string(name) + " is 1 to " + std::to_string(kMaxRate) +
                              " samples/s");
}

// Encodes and decodes `signal` (at the codec's rate) block by block, as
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
    // The extra block leaves room for the padding of the last one: 810 samples in blocks of 160
    // decode to 6 * 160 = 960, which fits the 970 reserved.
    out.reserve(signal.size() + static_cast<size_t>(block));
    for (size_t at = 0; at < signal.size(); at += static_cast<size_t>(block)) {
        // The last block may be short: 400 samples in blocks of 160 go in as 160, 160 and 80.
        const auto packet =
            encoder.encode(signal.subspan(at, std::min<size_t>(block, signal.size() - at)));
        // A call that gives no packet adds no output and draws nothing from lost, so the loss
        // pattern counts packets and not blocks.
        if (packet.empty()) continue;
        const bool lose = lost.next();
        const auto decoded =
            lose ? decoder.conceal(encoder.coded_samples()) : decoder.decode(packet);
        out.insert(out.end(), decoded.begin(), decoded.end());
    }
    // Cuts off the padding of the last block (960 back to 810 in the case above); were the output
    // shorter than the signal, zeros would fill it up.
    out.resize(signal.size());
    return out;
}

// Rejects an empty signal under the name the caller gives it. The span owns no samples, so callers
// keep the SampleInput as a local for as long as they read through it.
std::span<const int16_t> nonempty(const SampleInput &input, const char *what) {
    if (input.samples().empty()) throw py::value_error(std::string(what) + " is empty");
    return input.samples();
}

// Works in three stages: arguments are converted and checked with the GIL held, the coding runs
// without it on plain C++ data, and the result array is made once it is held again.
py::array roundtrip(const py::object &signal, const py::object &codec_name, int32_t rate,
                    double loss, uint32_t seed, SharedKey key) {
    const SampleInput input(signal);
    const host::CodecInfo &codec = codec_argument(codec_name);
    check_rate(rate);
    // Written as a negated range so that NaN fails too: each comparison with NaN is false, and a
    // test for loss < 0 || loss > 100 would let it pass.
    if (!(loss >= 0 && loss <= 100)) throw py::value_error("loss is a percentage from 0 to 100");
    const std::span<const int16_t> samples = nonempty(input, "the signal");
    // Declared outside the unlocked block because like_input needs it after the GIL is back.
    std::vector<int16_t> out;
    {
        // No Python object may be created or touched until this goes out of scope.
        py::gil_scoped_release unlocked;
        // Percent becomes a fraction here, so 5 is passed on as 0.05. The loss generator starts
        // anew from the seed on each call, which makes a run repeatable.
        const std::vector<int16_t> coded = code(host::resampled(samples, rate, codec.sample_rate),
                                                codec, key_of(key), {loss / 100, seed});
        out = host::resampled(coded, codec.sample_rate, rate);
        // Converting to the codec's rate and back can round the count, so the length is set to
        // that of the input again.
        out.resize(samples.size());
    }
    return input.like_input(out);
}

py::dict compare(const py::object &reference, const py::object &decoded, int32_t rate,
                 std::optional<int> max_delay) {
    const SampleInput ref(reference), test(decoded);
    const auto r = nonempty(ref, "the reference");
    const auto t = nonempty(test, "the decoded signal");
    // Checked before the delays are worked out, since both the limit and the default below scale
    // with the rate.
    if (rate < kMinMeasureRate || rate > kMaxMeasureRate)
        throw py::value_error("rate is " + std::to_string(kMinMeasureRate) + " to " +
                              std::to_string(kMaxMeasureRate) + " samples/s");
    // 2 s at the rate at most, as `sona compare --max-delay`; 200 ms by default.
    const auto longest = static_cast<int>(measure::rate_samples(measure::kDelayLimit, rate));
    // max_delay counts samples, not time. At 8000 samples/s the default is 1600 and the limit
    // 16000; at 48000 they are 9600 and 96000.
    const int delay = max_delay.value_or(
        static_cast<int>(measure::rate_samples(measure::kDefaultMaxDelay, rate)));
    if (delay < 0 || delay > longest)
        throw py::value_error("max_delay is 0 to " + std::to_string(longest) + " samples at " +
                              std::to_string(rate) + " samples/s");
    // Filled without the GIL and read after it is back, as building the dict below needs it.
    measure::Quality q;
    {
        py::gil_scoped_release unlocked;
        q = measure::measure_quality(r, t, delay, rate);
    }
    py::dict out;
    out["delay"] = q.delay;
    out["segmental_snr"] = q.segmental_snr;
    out["spectral_distance"] = q.spectral_distance;
    return out;
}

// Unlike roundtrip and compare it does not refuse an empty signal, and it keeps whatever length
// the resampler gives.
py::array resample(const py::object &signal, int32_t from_rate, int32_t to_rate) {
    const SampleInput input(signal);
    check_rate(from_rate, "from_rate");
    check_rate(to_rate, "to_rate");
    std::vector<int16_t> out;
    {
        py::gil_scoped_release unlocked;
        out = host::resampled(input.samples(), from_rate, to_rate);
    }
    return input.like_input(out);
}

}  // namespace

void bind_signals(py::module_ &m) {
    // Arguments after py::kw_only() must be named in the call, so options can be added or
    // reordered without changing what positional calls mean.
    m.def("roundtrip", &roundtrip, py::arg("signal"), py::arg("codec"), py::kw_only(),
          py::arg("rate") = kLibraryRate, py::arg("loss") = 0.0, py::arg("seed") = 1,
          py::arg("key") = py::none(),
          R"(roundtrip(signal, codec, *, rate=8000, loss=0.0, seed=1, key=None) -> numpy.ndarray

Encodes a whole signal at `rate` with one codec and decodes it again, as
the sona tool's roundtrip command does: resampled to the codec's rate
(libsoxr; 8000 samples/s, or codec.sample_rate for the wideband codecs)
when `rate` is another, coded in blocks of one frame (20 ms for the
codecs without frames, the last block padded), decoded, and resampled back. The
result has the signal's length and kind (int16, or the float dtype in
-1..1) and lags it by the codec's delay. `loss` is the percentage of
packets lost at random, as `sona roundtrip --loss` takes it: the same loss
and seed lose the same packets as `sona roundtrip --loss LOSS --seed SEED`,
each concealed by the decoder. With a Key the packets
are encrypted and signed on the way. The GIL is released while it codes.)");

    // None reaches compare as an empty optional, which lets the default delay depend on the rate;
    // a fixed number here could not.
    m.def("compare", &compare, py::arg("reference"), py::arg("decoded"), py::kw_only(),
          py::arg("rate") = kLibraryRate, py::arg("max_delay") = py::none(),
          R"(compare(reference, decoded, *, rate=8000, max_delay=None) -> dict

The quality figures of the sona tool for a decoded signal against its
reference, both at `rate` samples/s (8000 to 48000: a wideband codec's
output is judged at its own rate, codec.sample_rate): 'delay', the samples
by which `decoded` lags (searched from 0 to max_delay, 200 ms by default,
at most 2 s), and at that delay 'segmental_snr' (dB, mean of 20 ms frames
each clamped to -10..60 dB) and 'spectral_distance' (dB, mean log-spectral
distance of 20 ms frames, over the whole band of the rate).)");

    // Both rates may be passed by position, the source rate first.
    m.def("resample", &resample, py::arg("signal"), py::arg("from_rate"), py::arg("to_rate"),
          R"(resample(signal, from_rate, to_rate) -> numpy.ndarray

A whole signal (int16, or float in -1..1) converted from one rate to
another with libsoxr, as roundtrip() and the sona tool resample: for
instance decoded samples, at the decoder's sample_rate, to the rate a host
plays at. The result has the signal's kind.)");
}

}  // namespace sona::python
