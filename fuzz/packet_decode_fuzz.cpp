// sonaPacketDecode on arbitrary packets through one decoder that lives
// across inputs, so codec switches, sequence handling and codec states carry
// over from packet to packet. With the key, the target signs most packets
// itself so that their payloads get past authentication. Checked: no more
// samples than the capacity and nothing written past it, the sequence rules,
// the codec switch, and that a packet refused before decoding leaves the
// decoder as it was. With the secure key, the target seals most packets as
// one of two senders with the counter the input gives; anything that does
// not move the replay window must leave decoder, window, packet and samples
// as they were, and nothing the target did not seal may move it. Records may
// stand for a lost packet instead: a concealment call, which writes at most
// the capacity and leaves codec and sequence number alone.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypt/secure_packet.hpp"
#include "fuzz_input.hpp"
#include "packet/protect.hpp"
#include "robustness_support.hpp"
#include "secure_record.hpp"
#include "sona.h"
#include "states.hpp"

namespace {

using namespace sona::fuzz;
namespace in_flags = sona::fuzz::packet_input;

constexpr int16_t kCanary = 0x5A5A;
constexpr size_t kCanarySamples = 32;
constexpr std::array<int32_t, 5> kNoiseLevels = {304, 0, 32767, -1, 1 << 30};

const SonaKey *fixed_key() {
    static SonaKey *key = sonacryptNewKey(kPassPhrase, kSalt);
    return key;
}

// The target's two senders, with fixed ids so that runs repeat.
sona::crypt::SecureSender &sender(bool second) {
    static std::array<sona::crypt::SecureSender, 2> senders;
    static const bool ready = [] {
        for (uint8_t i = 0; i < 2; ++i) sona::crypt::set_sender(senders[i], {i, 1, 2, 3, 4, 5}, 0);
        return true;
    }();
    (void)ready;
    return senders[second ? 1 : 0];
}

SonaDecState &decoder() {
    static SonaDecState *dec = sonaNewDecState();
    return *dec;
}

struct Snapshot {
    uint8_t codec;
    uint16_t last_sequence;
    void *codec_state;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const SonaDecState &dec) {
    return {dec.codec, dec.last_sequence, dec.codec_state};
}

// Whether the packet is refused before its sequence number is looked at.
bool refused_up_front(const std::vector<uint8_t> &packet, const SonaKey *key) {
    const auto length = static_cast<int32_t>(packet.size());
    if (length < 3) return true;
    if (!key) return false;
    sona::packet::View v;
    return !sona::packet::parse(packet.data(), length, sona::packet::Protection::classic, v) ||
           !sona::packet::signed_with(packet.data(), length, *key);
}

bool same_window(const sona::crypt::SecureReceiver &a, const sona::crypt::SecureReceiver &b) {
    return a.known == b.known && a.current == b.current && a.last == b.last &&
           std::memcmp(a.senders.data(), b.senders.data(), sizeof a.senders) == 0;
}

void decode_secure(uint8_t flags, int32_t capacity, std::span<const uint8_t> bytes) {
    SonaDecState &dec = decoder();
    const bool sealed = (flags & in_flags::kSign) && bytes.size() >= 5;
    std::vector<uint8_t> packet =
        sealed ? sealed_packet(sender(flags & in_flags::kSecondSender), bytes)
               : std::vector<uint8_t>(bytes.begin(), bytes.end());
    const std::vector<uint8_t> sent = packet;
    const Snapshot before = snapshot(dec);
    sona::crypt::SecureReceiver window_before;
    window_before.known = dec.secure.known;
    window_before.current = dec.secure.current;
    window_before.last = dec.secure.last;
    window_before.senders = dec.secure.senders;

    const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::vector<int16_t> out(room + kCanarySamples, kCanary);
    const int32_t n = sonaPacketDecode(packet.data(), static_cast<int32_t>(packet.size()),
                                       out.data(), capacity, &secure_key(), &dec);
    SONA_FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= room);
    for (size_t i = room; i < out.size(); ++i) SONA_FUZZ_CHECK(out[i] == kCanary);
    if (same_window(dec.secure, window_before)) {
        SONA_FUZZ_CHECK(n == 0 && snapshot(dec) == before && packet == sent);
        for (int16_t x : out) SONA_FUZZ_CHECK(x == kCanary);
        return;
    }
    SONA_FUZZ_CHECK(sealed);
    SONA_FUZZ_CHECK(dec.last_sequence == sona::get_be16(sent.data() + 1));
}

void conceal_one(int32_t capacity) {
    SonaDecState &dec = decoder();
    const Snapshot before = snapshot(dec);
    const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::vector<int16_t> out(room + kCanarySamples, kCanary);
    const int32_t n = sonaPacketConceal(out.data(), capacity, &dec);
    SONA_FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= room);
    for (size_t i = room; i < out.size(); ++i) SONA_FUZZ_CHECK(out[i] == kCanary);
    SONA_FUZZ_CHECK(snapshot(dec) == before);
}

void decode_one(uint8_t flags, int32_t capacity, std::span<const uint8_t> bytes) {
    if (flags & in_flags::kConceal) return conceal_one(capacity);
    if (flags & in_flags::kSecureKey) return decode_secure(flags, capacity, bytes);
    SonaDecState &dec = decoder();
    const SonaKey *key = (flags & in_flags::kUseKey) ? fixed_key() : nullptr;
    std::vector<uint8_t> packet(bytes.begin(), bytes.end());
    if (key && (flags & in_flags::kSign) && !packet.empty()) {
        packet[0] |= SONA_PACKET_SIGNED;
        packet.resize(packet.size() + sona::packet::kSignatureBytes);
        sonacryptSignPacket(packet.data(), static_cast<int32_t>(bytes.size()), key);
    }
    const bool refused = refused_up_front(packet, key);
    const Snapshot before = snapshot(dec);

    const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::vector<int16_t> out(room + kCanarySamples, kCanary);
    const int32_t n = sonaPacketDecode(packet.data(), static_cast<int32_t>(packet.size()),
                                       out.data(), capacity, key, &dec);
    SONA_FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= room);
    for (size_t i = room; i < out.size(); ++i) SONA_FUZZ_CHECK(out[i] == kCanary);

    if (refused) {
        SONA_FUZZ_CHECK(n == 0 && snapshot(dec) == before);
        return;
    }
    // A packet the sequence rule takes moves the sequence number and the
    // codec once it is decoded; one refused for its codec or room before
    // that leaves both (an id of no codec aside, which leaves no codec).
    const uint8_t first = packet[0];
    if (first & SONA_PACKET_SEQUENCE) {
        const auto outcome =
            sona::test::sequence_outcome(before.last_sequence, sona::get_be16(packet.data() + 1));
        if (!outcome.accepted) {
            SONA_FUZZ_CHECK(n == 0 && dec.codec == before.codec &&
                            dec.last_sequence == outcome.last_sequence);
            return;
        }
        SONA_FUZZ_CHECK(dec.last_sequence == outcome.last_sequence ||
                        (n == 0 && dec.last_sequence == before.last_sequence));
    }
    const uint8_t c = first & SONA_PACKET_CODEC_MASK;
    if (c != SONA_CODEC_SILENCE)
        SONA_FUZZ_CHECK(sonaDecStateGetCodec(&dec) == c || (n == 0 && dec.codec == before.codec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t settings = in.byte();
    sona_state.silence = settings & in_flags::kSilenceOn;
    sona_state.noise_level = kNoiseLevels[(settings >> 1) % kNoiseLevels.size()];
    while (!in.empty()) {
        const uint8_t flags = in.byte();
        const int32_t room = in.be16();
        const uint16_t length = in.be16();
        const int32_t capacity = (flags & in_flags::kNegativeCapacity) ? -room : room;
        decode_one(flags, capacity, in.bytes(length));
    }
    return 0;
}
