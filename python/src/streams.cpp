// Packet stream files (.sona), read and written by the host layer's reader
// and writer, which the sona tool uses too.
#include <pybind11/stl/filesystem.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "bindings.hpp"
#include "host_error.hpp"
#include "output_file.hpp"
#include "packet_coding.hpp"
#include "stream_file.hpp"

namespace sona::python {
namespace {

// A stream file as read_stream finds it.
struct Stream {
    // Python objects, so a Stream has to be made, copied and destroyed with the GIL held.
    std::vector<py::bytes> packets;
    bool keyed = false;
    // Empty for an unkeyed stream, which Python sees as None; false means a keyed stream with a
    // classic key.
    std::optional<bool> secure;  // the kind of key of a keyed stream
    std::optional<py::bytes> salt;
    uint32_t sample_rate = host::kStreamRate;
    int version = host::kStreamVersion;
    // Empty without an end record, which is not the same as a record that counts 0 samples.
    std::optional<uint64_t> samples;  // from the end record
};

// Deleter for the unique_ptr in read_stream, so that each throw there closes the file as well.
// unique_ptr does not call it for a null pointer.
struct CloseFile {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Turns a reader's fault into ValueError, as path, fault and byte offset. It does not return, so
// callers go on as if the fault were excluded.
[[noreturn]] void stream_fault(const std::filesystem::path &path, const host::StreamFault &fault) {
    throw py::value_error(path.string() + ": " + fault.what + " at byte " +
                          std::to_string(fault.offset));
}

// Goes through the file in its own order: header, key checks, packets, end record. A wrong key is
// thus reported before any packet is read.
Stream read_stream(const std::filesystem::path &path, const SharedKey &key, bool partial) {
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Takes its reason from errno, so nothing that could change errno may come between the
        // failed fopen and this call.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    // The reader works on the open file, which is declared first and so is closed after the reader
    // is gone.
    host::StreamReader reader(file.get(), partial);
    Stream out;
    if (!reader.read_header()) stream_fault(path, *reader.fault());
    const host::StreamHeader &header = reader.header();
    // A key given for an unkeyed stream is an error. The reverse is allowed: without a key, a
    // keyed stream is read with its tags unchecked.
    if (key && !header.keyed)
        raise_authentication_error(path.string() + ": the stream is not keyed");
    // Version 1 headers carry no tag.
    if (key && header.version != host::kStreamVersion1 && !reader.header_authentic(key->key))
        raise_authentication_error(path.string() + ": the header is not this key's");
    out.keyed = header.keyed;
    if (header.keyed) {
        out.secure = header.key_kind == host::KeyKind::secure;
        // Copied into Python bytes, since the header belongs to the reader and ends with this
        // function.
        out.salt = py::bytes(reinterpret_cast<const char *>(header.salt.data()), 16);
    }
    out.sample_rate = header.sample_rate;
    out.version = header.version;
    // An empty result stands for the end of the packets and for a fault alike, hence the test of
    // fault() after the loop. On a fault the packets gathered so far are dropped with the
    // exception.
    while (const auto packet = reader.next())
        out.packets.emplace_back(reinterpret_cast<const char *>(packet->data()), packet->size());
    if (reader.fault()) stream_fault(path, *reader.fault());
    if (reader.end()) {
        // Checked before the sample count is taken over, so that with a key the count comes from a
        // record whose tag matched.
        if (key && !reader.end_authentic(key->key))
            raise_authentication_error(path.string() + ": the end record is not this key's");
        out.samples = reader.end()->samples;
    }
    return out;
}

// Collects and checks all the packets first and opens the file afterwards, so a bad packet or a
// key without a salt raises before any output is begun.
size_t write_stream(const std::filesystem::path &path, const py::iterable &packets,
                    const SharedKey &key) {
    // Holds a reference to each packet. The iterable may be a generator whose items would
    // otherwise be freed while the views below still point into them.
    std::vector<py::bytes> held;
    for (const py::handle p : packets) {
        py::bytes b = bytes_argument(p);
        const std::string_view s = b;
        if (s.empty() || s.size() > host::kMaxRecord)
            throw py::value_error("a stream record holds 1 to " + std::to_string(host::kMaxRecord) +
                                  " bytes, not " + std::to_string(s.size()));
        held.push_back(std::move(b));
    }
    host::StreamHeader header;
    if (key) {
        // The header has to carry the salt, because a reader derives the key with it.
        if (!key->salt) throw py::value_error("a keyed stream needs a key made with a salt");
        header.keyed = true;
        header.key_kind = key->secure ? host::KeyKind::secure : host::KeyKind::classic;
        header.salt = *key->salt;
    }
    // Made while the GIL is held. The views point into the bytes objects in held, which must stay
    // unchanged until the writing is over.
    const std::vector<std::string_view> views(held.begin(), held.end());
    // Carries an error message out of the unlocked block: a Python exception can be set only once
    // the GIL is held again.
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        try {
            host::OutputFile file(path.string());
            host::StreamWriter writer(file, header, key_of(key));
            // The end record counts the samples the packets decode to.
            host::PacketDecoder decoder(key_of(key), UINT64_MAX);
            // The decoder runs just to count samples. It keeps state from packet to packet, so one
            // decoder takes them all in stream order.
            decoder.state().hint(sona::Hint::silence, 0);
            for (const std::string_view v : views) {
                const std::span packet(reinterpret_cast<const uint8_t *>(v.data()), v.size());
                // Three packets that decode to 160 samples each bring the total to 480; the
                // decoded samples themselves are dropped.
                writer.write(packet, decoder.decode(packet).size());
            }
            // Has to come before commit, so that the file under its final name already has its end
            // record.
            writer.finish();
            file.commit();
        } catch (const host::Error &e) {
            // Copies the text, as the exception object is gone once the handler ends.
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        PyErr_SetString(PyExc_OSError, failure.c_str());
        throw py::error_already_set();
    }
    return views.size();
}

}  // namespace

void bind_streams(py::module_ &m) {
    // No constructor is bound, so Python code gets a Stream from read_stream and cannot make one
    // itself; the fields are read-only too.
    py::class_<Stream>(m, "Stream", "A packet stream file (.sona) as read_stream() read it.")
        .def_readonly("packets", &Stream::packets, "The packets, in order, as bytes.")
        .def_readonly("keyed", &Stream::keyed, "True when the packets are encrypted and signed.")
        .def_readonly("secure", &Stream::secure,
                      "For a keyed stream, True when its key is a secure key; None unkeyed.")
        .def_readonly("salt", &Stream::salt,
                      "The 16-byte salt to derive a keyed stream's key with, or None.")
        .def_readonly("sample_rate", &Stream::sample_rate, "Samples per second of the packets.")
        .def_readonly("version", &Stream::version, "The file format's version.")
        .def_readonly("samples", &Stream::samples,
                      "The samples the packets decode to, from the end record; None without one.")
        .def("__len__", [](const Stream &s) { return s.packets.size(); })
        .def("__repr__", [](const Stream &s) {
            // Gives, for example, <sona.Stream 3 packets, keyed> or <sona.Stream 3 packets>.
            return "<sona.Stream " + std::to_string(s.packets.size()) + " packets" +
                   (s.keyed ? ", keyed>" : ">");
        });

    m.def("read_stream", &read_stream, py::arg("path"), py::arg("key") = py::none(), py::kw_only(),
          py::arg("partial") = false,
          R"(read_stream(path, key=None, *, partial=False) -> Stream

Reads a packet stream file as the sona tool writes it. With a key, the
stream must be keyed and its header's and end record's tags the key's
(else AuthenticationError); the packets themselves are checked when they
are decoded.
partial=True reads a capture still being written: a missing end record
or a record cut short is where the writer has got to. Raises OSError when
the file cannot be opened and ValueError for a fault in it, with its byte
offset.)");

    // The filesystem caster included above lets path be a str or any os.PathLike object.
    m.def("write_stream", &write_stream, py::arg("path"), py::arg("packets"),
          py::arg("key") = py::none(),
          R"(write_stream(path, packets, key=None) -> int

Writes packets (an iterable of bytes-like objects) to a packet stream file
as the sona tool does: the file appears whole, under its name, only once
every record is written. A keyed stream (key given) names the key's salt in
its header, and its end record is signed; the packets must be made with
that key. The end record counts the samples the packets decode to. Returns
the number of packets written. Raises ValueError for an empty or too long
packet, or a key without a salt, and OSError when the file cannot be
written.)");
}

}  // namespace sona::python
