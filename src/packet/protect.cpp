/*
 * Puts a key's protection on a packet and takes it off again, in place. On sending, the header is
 * written before seal, which covers it along with the payload. On receipt, a classic signature
 * must pass signed_with before open decrypts, while a secure packet is checked within open itself.
 */
#include "packet/protect.hpp"

#include <algorithm>

namespace sona::packet {

bool write_secure_header(uint8_t *packet, uint8_t codec, crypt::SecureSender &sender) {
    // This may renew the sender id, so it runs before the counter and id are read.
    if (!crypt::prepare_next(sender)) return false;
    const auto next = static_cast<uint32_t>(sender.next);
    packet[0] = static_cast<uint8_t>(codec | kSecureFlags);
    put_be16(packet + kSequenceOffset, static_cast<uint16_t>(next));
    put_be16(packet + kCounterHighOffset, static_cast<uint16_t>(next >> 16));
    std::copy(sender.id.begin(), sender.id.end(), packet + kSenderIdOffset);
    return true;
}

bool seal(uint8_t *packet, Framing f, int32_t payload, bool silence, const SonaKey &key,
          crypt::SecureSender &sender) {
    // Silence passes as header only: 11 + 2 bytes authenticated, 0 encrypted.
    if (crypt::is_secure(key))
        return silence ? crypt::seal(sender, key, packet, f.header + payload, 0)
                       : crypt::seal(sender, key, packet, f.header, payload);
    if (!silence) sonacryptEncryptPacket(packet + f.header, packet + f.header, payload, &key);
    // Signing comes after encryption, so the receiver can check the signature before decrypting.
    sonacryptSignPacket(packet, f.header + payload, &key);
    return true;
}

bool signed_with(const uint8_t *packet, int32_t length, const SonaKey &key) {
    return sonacryptAuthenticatePacket(packet, length, &key) == 1;
}

crypt::SenderId sender_of(const uint8_t *packet) {
    crypt::SenderId id;
    std::copy_n(packet + kSenderIdOffset, kSenderIdBytes, id.begin());
    return id;
}

bool open(uint8_t *packet, const View &v, const SonaKey *key, crypt::SecureReceiver &receiver) {
    if (!key) return true;
    const int32_t h = v.framing.header, p = v.payload;
    // The split must match seal's, or the tag check fails.
    if (v.protection == Protection::secure)
        return crypt::open(receiver, *key, sender_of(packet), v.counter, packet,
                           v.silence ? h + p : h, v.silence ? 0 : p);
    if (!v.silence) open_classic(packet + h, p, *key);
    return true;
}

}  // namespace sona::packet
