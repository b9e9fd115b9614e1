/*
 * Turns a Python pass phrase and an optional salt into a shared key record, and registers the Key
 * class and new_salt that expose this to Python. make_key checks and copies its arguments while it
 * holds the GIL, settles the salt, and only then derives the key with the GIL released. The salt
 * is stored in the record even when it was generated here, so that Python can read it back and
 * pass it to the peer.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "bindings.hpp"

namespace sona::python {
namespace {

// Owned by the module for the whole process: never released at exit.

std::array<uint8_t, 16> salt_bytes(const py::bytes &salt) {
    // The view borrows from the bytes object. Its size has to be checked before the copy, which
    // reads exactly 16 bytes.
    const std::string_view s = salt;
    if (s.size() != 16)
        throw py::value_error("a salt is 16 bytes, not " + std::to_string(s.size()));
    std::array<uint8_t, 16> out;
    std::memcpy(out.data(), s.data(), 16);
    return out;
}

std::array<uint8_t, 16> fresh_salt() {
    const sona::Salt salt = sona::Salt::make();
    // A salt that could not be made tests false and surfaces as MemoryError, so no key is derived
    // from unset bytes.
    if (!salt) throw std::bad_alloc();
    std::array<uint8_t, 16> out;
    std::ranges::copy(salt.bytes(), out.begin());
    return out;
}

py::bytes as_bytes(std::span<const uint8_t> b) {
    return {reinterpret_cast<const char *>(b.data()), b.size()};
}

SharedKey make_key(const py::object &passphrase, const std::optional<py::bytes> &salt,
                   bool secure) {
    std::string phrase;
    if (py::isinstance<py::str>(passphrase) || py::isinstance<py::bytes>(passphrase))
        phrase = passphrase.cast<std::string>();  // str as UTF-8
    else
        throw py::type_error("a pass phrase is str or bytes");
    // The key is derived from a C string, which ends at its first zero byte: b"ab\0cd" would give
    // the same key as b"ab".
    if (phrase.find('\0') != std::string::npos)
        throw py::value_error("a pass phrase must not hold a zero byte");
    if (secure && phrase.empty()) throw py::value_error("a secure key needs a pass phrase");

    auto record = std::make_shared<KeyRecord>();
    record->secure = secure;
    // Settled before the GIL is released, since salt_bytes reads a Python object. A classic key
    // without a salt leaves the field empty, which selects the derivation from the phrase alone
    // below.
    if (salt)
        record->salt = salt_bytes(*salt);
    else if (secure)
        record->salt = fresh_salt();
    {
        // scrypt takes tens of milliseconds: other threads may run meanwhile.
        py::gil_scoped_release unlocked;
        if (secure)
            record->key = sona::Key::secure(phrase.c_str(), *record->salt);
        else if (record->salt)
            record->key = sona::Key(phrase.c_str(), *record->salt);
        else
            record->key = sona::Key(phrase.c_str());
    }
    if (!record->key) throw std::bad_alloc();
    return record;
}

}  // namespace

void bind_keys(py::module_ &m) {
    m.def(
        "new_salt", [] { return as_bytes(fresh_salt()); },
        "new_salt() -> bytes\n\n"
        "A fresh 16-byte salt, to share with the peer and make keys with.");

    // The holder is the shared pointer that a playout buffer also keeps, so a key in use there
    // outlives its Python object.
    py::class_<KeyRecord, SharedKey>(m, "Key", R"(A packet key derived from a pass phrase.

Key(passphrase, salt=None, secure=True)

A secure key (the default) encrypts and authenticates packets with
ChaCha20-Poly1305 under a key derived with scrypt, and a decoder accepts
each packet at most once. Without a salt it takes a fresh one, which the
peer needs (``key.salt``) to derive the same key. A classic key
(``secure=False``) is the Blowfish and MD5 key of the pass phrase and the
salt, or of the pass phrase alone when no salt is given.

A key only ever is read by the coders, so one key may serve many encoders
and decoders on many threads.

Raises ValueError for an empty pass phrase of a secure key, a pass phrase
with a zero byte, or a salt that is not 16 bytes.)")
        .def(py::init(&make_key), py::arg("passphrase"), py::arg("salt") = py::none(),
             py::arg("secure") = true)
        .def_property_readonly(
            "salt",
            [](const KeyRecord &k) -> py::object {
                if (!k.salt) return py::none();
                return as_bytes(*k.salt);
            },
            "The 16-byte salt the key was derived with, or None.")
        .def_property_readonly(
            "secure", [](const KeyRecord &k) { return k.secure; },
            "True for a secure key, False for a classic one.")
        .def("__repr__", [](const KeyRecord &k) {
            // Gives the kind only, so printing a key shows neither its salt nor its key bytes.
            return std::string("<sona.Key ") + (k.secure ? "secure" : "classic") + ">";
        });
}

}  // namespace sona::python
