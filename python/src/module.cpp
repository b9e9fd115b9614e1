/*
 * Builds the _sona extension module: sets its constants, turns host-layer errors into ValueError,
 * then has each bind function add its part.
 */
#include "bindings.hpp"
#include "host_error.hpp"

PYBIND11_MODULE(_sona, m) {
    m.doc() = "Sona voice codecs: packets from NumPy arrays of 8000 samples/s speech and back.";
    m.attr("__version__") = sonaVersion();
    m.attr("SAMPLE_RATE") = 8000;
    // The failures of the host layer: input it cannot take.
    pybind11::register_exception_translator([](std::exception_ptr p) {
        try {
            // Exceptions of other types leave this try block and go on to pybind11's next
            // translator.
            if (p) std::rethrow_exception(p);
        } catch (const sona::host::Error &e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    sona::python::bind_errors(m);
    sona::python::bind_codecs(m);
    sona::python::bind_keys(m);
    sona::python::bind_coding(m);
    sona::python::bind_playout(m);
    sona::python::bind_signals(m);
    sona::python::bind_streams(m);
}
