/*
 * Converts Python arguments into the C++ values that the coders take, and samples back into NumPy
 * arrays. Samples are viewed in place when they are contiguous native int16; otherwise they are
 * converted, and the object that holds the view also keeps the memory behind it. Bytes and codecs
 * go the same way: a ready object is used as it is, others are converted or looked up. Bad input
 * leaves as a Python exception, and the conversions call into Python, so they need the GIL.
 */
#include <bit>
#include <cmath>
#include <optional>
#include <string>

#include "bindings.hpp"

namespace sona::python {
namespace {

template <typename Float>
void scale_to_samples(const py::array &array, std::vector<int16_t> &out) {
    // Makes strided or byte-swapped input contiguous and native, so that x[i] can walk it;
    // `floats` has to outlive `x`.
    const auto floats =
        py::array_t<Float, py::array::c_style | py::array::forcecast>::ensure(array);
    const Float *x = floats.data();
    out.resize(static_cast<size_t>(floats.size()));
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::isnan(x[i])) throw py::value_error("samples must not be NaN");
        // Clipped first, so that the conversion to an integer is always defined.
        const double v =
            std::fmin(std::fmax(static_cast<double>(x[i]) * 32767.0, -32768.0), 32767.0);
        // 0.5 scales to 16383.5 and becomes 16384 in the default rounding mode; -1.0 becomes
        // -32767, so -32768 takes an input slightly below -1.
        out[i] = static_cast<int16_t>(std::lrint(v));
    }
}

}  // namespace

SampleInput::SampleInput(const py::handle &object) {
    if (!py::isinstance<py::array>(object))
        throw py::type_error("samples must be a NumPy array of int16 or float, not " +
                             std::string(py::str(py::type::of(object).attr("__name__"))));
    array_ = py::reinterpret_borrow<py::array>(object);
    if (array_.ndim() != 1)
        throw py::value_error("samples must be a 1-D array, not of shape " +
                              std::string(py::str(py::tuple(py::cast(std::vector<py::ssize_t>(
                                  array_.shape(), array_.shape() + array_.ndim()))))));
    // Type numbers and flags are read from the array itself: comparing
    // dtype objects would cost more than coding a mu-law packet.
    using api = py::detail::npy_api;
    const py::dtype dtype = array_.dtype();
    const int type = dtype.num();
    if (type == api::NPY_SHORT_) {
        // NumPy marks native order with '=', so only the explicit sign of the opposite order means
        // swapped bytes.
        const bool native =
            dtype.byteorder() != (std::endian::native == std::endian::little ? '>' : '<');
        // A span cannot describe a step such as x[::2] or swapped bytes. The converted array
        // replaces array_, which then keeps the new memory alive.
        if (!native || !(array_.flags() & api::NPY_ARRAY_C_CONTIGUOUS_))
            array_ =
                py::array_t<int16_t, py::array::c_style | py::array::forcecast>::ensure(array_);
        samples_ = {static_cast<const int16_t *>(array_.data()),
                    static_cast<size_t>(array_.size())};
        return;
    }
    if (type == api::NPY_FLOAT_) {
        scale_to_samples<float>(array_, converted_);
    } else if (type == api::NPY_DOUBLE_) {
        scale_to_samples<double>(array_, converted_);
    } else {
        throw py::type_error("samples must be int16, or float32 or float64 in -1..1, not " +
                             std::string(py::str(dtype.attr("name"))));
    }
    // Set for float input alone; like_input() takes its absence to mean int16.
    float_dtype_ = dtype;
    samples_ = converted_;
}

py::array SampleInput::like_input(std::span<const int16_t> samples) const {
    py::array_t<int16_t> ints = to_array(samples);
    if (!float_dtype_) return ints;
    // The inverse of the scaling on input: 32767 gives 1.0, and -32768 slightly less than -1.
    return (ints.attr("astype")(*float_dtype_) / py::float_(32767.0)).cast<py::array>();
}

py::bytes bytes_argument(const py::handle &object) {
    // An exact bytes object cannot change, so a new reference does instead of a copy.
    if (PyBytes_CheckExact(object.ptr())) return py::reinterpret_borrow<py::bytes>(object);
    auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(object.ptr()));
    if (!bytes) throw py::error_already_set();
    return bytes;
}

py::array_t<int16_t> to_array(std::span<const int16_t> samples) {
    py::array_t<int16_t> out(static_cast<py::ssize_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), out.mutable_data());
    return out;
}

py::array_t<int16_t> to_array(std::vector<int16_t> &&samples) {
    auto owned = std::make_unique<std::vector<int16_t>>(std::move(samples));
    // The unique_ptr lets go only after the capsule exists, so the vector is freed even if making
    // the capsule throws.
    const py::capsule owner(owned.get(),
                            [](void *v) { delete static_cast<std::vector<int16_t> *>(v); });
    const auto *vector = owned.release();  // the capsule's now
    return py::array_t<int16_t>(static_cast<py::ssize_t>(vector->size()), vector->data(), owner);
}

const host::CodecInfo &codec_argument(const py::handle &codec) {
    if (py::isinstance<host::CodecInfo>(codec)) return codec.cast<const host::CodecInfo &>();
    const host::CodecInfo *found = nullptr;
    if (py::isinstance<py::str>(codec)) {
        found = host::find_codec(codec.cast<std::string>());
    } else if (py::isinstance<py::int_>(codec) && !py::isinstance<py::bool_>(codec)) {
        const long id = codec.cast<long>();
        // Checked before the cast to 32 bits, which could otherwise turn 4294967297 into 1.
        if (id >= 0 && id <= SONA_PACKET_CODEC_MASK)
            found = host::codec_by_id(static_cast<int32_t>(id));
    } else {
        throw py::type_error("codec must be a name, an id or a sona.Codec");
    }
    if (!found) {
        std::string names;
        for (const host::CodecInfo &c : host::codec_catalog())
            names += (names.empty() ? "" : ", ") + std::string(c.name);
        throw py::value_error("no codec " + std::string(py::repr(codec)) + " in this build (" +
                              names + ")");
    }
    return *found;
}

}  // namespace sona::python
