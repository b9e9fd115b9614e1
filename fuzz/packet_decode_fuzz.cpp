// sonaPacketDecode on arbitrary packets through one decoder that lives
// across inputs, so codec switches, sequence handling and codec states carry
// over from packet to packet. With the key, the target signs most packets
// itself so that their payloads get past authentication. Checked: no more
// samples than the capacity and nothing written past it, the sequence rules,
// the codec switch, and that a packet refused before decoding leaves the
// decoder as it was.
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "packet_format.hpp"
#include "robustness_support.hpp"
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
    const int32_t h = (packet[0] & SONA_PACKET_SEQUENCE) ? 3 : 1;
    return !(packet[0] & SONA_PACKET_SIGNED) || length < h + sona::kSignatureBytes ||
           !sonacryptAuthenticatePacket(packet.data(), length, key);
}

void decode_one(uint8_t flags, int32_t capacity, std::span<const uint8_t> bytes) {
    SonaDecState &dec = decoder();
    const SonaKey *key = (flags & in_flags::kUseKey) ? fixed_key() : nullptr;
    std::vector<uint8_t> packet(bytes.begin(), bytes.end());
    if (key && (flags & in_flags::kSign) && !packet.empty()) {
        packet[0] |= SONA_PACKET_SIGNED;
        packet.resize(packet.size() + sona::kSignatureBytes);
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
    const uint8_t first = packet[0];
    if (first & SONA_PACKET_SEQUENCE) {
        const auto outcome =
            sona::test::sequence_outcome(before.last_sequence, sona::get_be16(packet.data() + 1));
        SONA_FUZZ_CHECK(dec.last_sequence == outcome.last_sequence);
        if (!outcome.accepted) {
            SONA_FUZZ_CHECK(n == 0 && dec.codec == before.codec);
            return;
        }
    }
    const uint8_t c = first & SONA_PACKET_CODEC_MASK;
    if (c != SONA_CODEC_SILENCE) SONA_FUZZ_CHECK(sonaDecStateGetCodec(&dec) == c);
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
