// What the files of the extension module share: how each registers its
// names, the conversion of arguments (NumPy arrays of samples, bytes,
// codecs), keys and decoders, and the module's own exception.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "codec_catalog.hpp"
#include "sona.hpp"

namespace sona::python {

namespace py = pybind11;

void bind_errors(py::module_ &m);
void bind_codecs(py::module_ &m);
void bind_keys(py::module_ &m);
void bind_coding(py::module_ &m);
void bind_playout(py::module_ &m);
void bind_signals(py::module_ &m);
void bind_streams(py::module_ &m);

// Raises sona.AuthenticationError (registered by bind_errors): bytes a key refused.
[[noreturn]] void raise_authentication_error(const std::string &why);
// Raises the exception of a decoder's refusal (a SONA_ERROR_ code) of the
// packet `which` names.
[[noreturn]] void raise_refusal(int32_t code, const std::string &which);

// Samples read from a 1-D NumPy array: int16 as they are, floats from
// -1..1 scaled to full scale (rounded, values outside clipped). Raises
// TypeError for other dtypes, ValueError for other shapes and for NaN.
class SampleInput {
public:
    explicit SampleInput(const py::handle &array);
    std::span<const int16_t> samples() const { return samples_; }
    bool was_float() const { return float_dtype_.has_value(); }
    // Samples as an array of the input's kind: int16, or the float dtype scaled back.
    py::array like_input(std::span<const int16_t> samples) const;

private:
    py::array array_;  // holds the input's memory while samples_ points into it
    std::vector<int16_t> converted_;
    std::span<const int16_t> samples_;
    std::optional<py::dtype> float_dtype_;
};

// The bytes of a bytes-like object (bytes, bytearray, memoryview, ...);
// raises TypeError for others.
py::bytes bytes_argument(const py::handle &object);

// A new int16 array holding `samples`.
py::array_t<int16_t> to_array(std::span<const int16_t> samples);
// An int16 array over `samples` itself, which it takes over: no copy.
py::array_t<int16_t> to_array(std::vector<int16_t> &&samples);

// The codec a Python argument names: a name such as "gsm", an id, or a Codec.
const host::CodecInfo &codec_argument(const py::handle &codec);

// A key made in Python, shared by the coders that use it.
struct KeyRecord {
    sona::Key key;
    std::optional<std::array<uint8_t, 16>> salt;
    bool secure = false;
};
using SharedKey = std::shared_ptr<KeyRecord>;

// The key's record for the C calls, or null without a key.
inline const sona::Key *key_of(const SharedKey &key) { return key ? &key->key : nullptr; }

// A decoder made in Python, with the buffers of its calls. Its lock is
// taken only with the GIL released, so that no thread holds it while it
// waits for the GIL of a thread that waits for the lock.
struct DecoderRecord {
    sona::Decoder dec = sona::Decoder::make();
    SharedKey key;
    bool silence = false;  // silence packets decode to comfort noise
    std::vector<uint8_t> packet;
    std::vector<int16_t> out;
    std::mutex lock;
};

}  // namespace sona::python
