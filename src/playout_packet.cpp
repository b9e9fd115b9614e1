// Arriving packets for the playout buffer: authenticated and opened once.
#include "playout_packet.hpp"

#include <algorithm>

#include "codec_table.hpp"
#include "packet/protect.hpp"
#include "sample_rate.hpp"
#include "states.hpp"

namespace sona::playout {
namespace {

// The rate of a codec the payload check found in the build.
int32_t codec_rate(const SonaDecState &dec, int32_t codec) {
    const CodecDescriptor *d =
        codec == dec.codec && dec.descriptor ? dec.descriptor : find_codec(codec);
    return d ? d->sample_rate : kNarrowbandRate;
}

}  // namespace

int32_t receive(SonaDecState &dec, const SonaKey *key, const uint8_t *packet, int32_t length,
                PacketCopy &copy, Arrival &a) {
    if (!packet) return SONA_ERROR_BAD_ARGUMENT;
    if (length > kMaxPacketBytes) return SONA_ERROR_TOO_LONG;
    decoder::Checked &c = a.checked;
    const int32_t error = decoder::authenticate(dec, packet, length, key, c);
    const bool late = error == SONA_ERROR_LATE;
    if (error != SONA_ERROR_NONE && !late) return error;
    // What it decodes to: for frames that tell their own length, as if
    // each were of the longest kind.
    int64_t room = 0;
    const int32_t payload = decoder::check_payload(dec, c.view, packet + c.view.framing.header,
                                                   kMaxPacketSamples * kMaxRateScale, room);
    if (payload != SONA_ERROR_NONE)
        return payload == SONA_ERROR_NO_ROOM ? SONA_ERROR_TOO_LONG : payload;
    if (room <= 0) return SONA_ERROR_MALFORMED;
    if (!c.view.silence) a.rate = codec_rate(dec, c.view.codec);
    // At most 120 ms at its rate.
    if (room * kNarrowbandRate > int64_t{kMaxPacketSamples} * a.rate) return SONA_ERROR_TOO_LONG;
    a.samples = static_cast<int32_t>(room);
    if (!key) {
        a.bytes = packet;
        return SONA_ERROR_NONE;
    }
    std::copy_n(packet, length, copy.begin());
    a.bytes = copy.data();
    if (late)
        return packet::open(copy.data(), c.view, key, dec.secure) ? SONA_ERROR_LATE
                                                                  : SONA_ERROR_FORGED;
    return decoder::open(dec, copy.data(), c, key);
}

}  // namespace sona::playout
