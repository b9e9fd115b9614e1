// Secure packets the fuzz targets seal themselves, so that fuzzed payloads
// get past authentication: a record holds the first byte, the 32-bit
// packet counter (big-endian) and the payload.
#pragma once

#include <span>
#include <vector>

#include "crypt/secure_packet.hpp"
#include "fuzz_input.hpp"
#include "packet/protect.hpp"

namespace sona::fuzz {

inline const SonaKey &secure_key() {
    static SonaKey *key = sonacryptNewSecureKeyFromBytes(kSecureKeyBytes);
    return *key;
}

// The packet of a record of at least 5 bytes, sealed by `sender`.
inline std::vector<uint8_t> sealed_packet(crypt::SecureSender &sender,
                                          std::span<const uint8_t> record) {
    using packet::kSecureHeaderBytes;
    const uint32_t counter =
        static_cast<uint32_t>(get_be16(record.data() + 1)) << 16 | get_be16(record.data() + 3);
    crypt::set_sender(sender, sender.id, counter);
    const auto p = static_cast<int32_t>(record.size() - 5);
    std::vector<uint8_t> bytes(kSecureHeaderBytes + record.size() - 5 + packet::kSecureTagBytes);
    const uint8_t codec = record[0] & SONA_PACKET_CODEC_MASK;
    SONA_FUZZ_CHECK(packet::write_secure_header(bytes.data(), codec, sender));
    std::copy(record.begin() + 5, record.end(), bytes.begin() + kSecureHeaderBytes);
    const bool silence = codec == SONA_CODEC_SILENCE;
    SONA_FUZZ_CHECK(crypt::seal(sender, secure_key(), bytes.data(),
                                kSecureHeaderBytes + (silence ? p : 0), silence ? 0 : p));
    return bytes;
}

}  // namespace sona::fuzz
