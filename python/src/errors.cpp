// The exceptions of refused packets, one class per kind a caller catches
// separately, each carrying the library's reason.
#include <string>

#include "bindings.hpp"

namespace sona::python {
namespace {

// Each handle keeps the reference that define releases into it and never gives it back, so no
// destructor touches Python after the interpreter has shut down. All are null until bind_errors
// has run.
py::handle packet_error, auth_error, replay_error, late_error, codec_error;

// A code without a case of its own becomes the base PacketError, so a handler for that class still
// covers it.
py::handle exception_of(int32_t code) {
    switch (code) {
        case SONA_ERROR_FORGED:
        case SONA_ERROR_TOO_MANY_SENDERS: return auth_error;
        case SONA_ERROR_REPLAYED: return replay_error;
        case SONA_ERROR_LATE:
        case SONA_ERROR_SEQUENCE_RESET: return late_error;
        case SONA_ERROR_UNKNOWN_CODEC:
        case SONA_ERROR_CODEC_NOT_BUILT: return codec_error;
        default: return packet_error;
    }
}

py::handle define(py::module_ &m, const char *name, py::handle base, const char *doc) {
    py::handle e = py::exception<void>(m, name, base).release();
    e.attr("__doc__") = doc;
    return e;
}

}  // namespace

void raise_authentication_error(const std::string &why) {
    PyErr_SetString(auth_error.ptr(), why.c_str());
    throw py::error_already_set();
}

void raise_refusal(int32_t code, const std::string &which) {
    // Running out of memory says nothing about the packet, so it leaves as MemoryError, which
    // pybind11 makes of std::bad_alloc.
    if (code == SONA_ERROR_NO_MEMORY) throw std::bad_alloc();
    const py::handle type = exception_of(code);
    // The instance is built by hand because reason and code must be set on it before it is raised.
    py::object error = type(which + " refused: " + sonaErrorString(code));
    error.attr("reason") = sonaErrorString(code);
    error.attr("code") = code;
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// A base must be defined before the classes that derive from it. As ReplayError derives from
// AuthenticationError, a handler for the latter catches replays too.
void bind_errors(py::module_ &m) {
    packet_error = define(m, "PacketError", PyExc_ValueError,
                          "A decoder refused a packet; reason tells why (the library's text), "
                          "code its SONA_ERROR_ number.");
    auth_error = define(m, "AuthenticationError", packet_error,
                        "A keyed decoder refused bytes: forged, damaged or made with another key.");
    replay_error =
        define(m, "ReplayError", auth_error, "A packet the decoder has accepted once already.");
    late_error = define(m, "LateError", packet_error,
                        "A packet behind the ones already decoded (or its sender's window).");
    codec_error = define(m, "CodecError", packet_error,
                         "A packet of an id that is no codec, or of one this build left out.");
}

}  // namespace sona::python
