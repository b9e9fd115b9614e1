// The shape check of sonaPacketIsVoice: whether a payload length fits the
// codec a packet names, under any protection the flags allow.
#pragma once

#include <cstdint>

namespace sona::packet {

// `length` is above 2. A packet with both flags set may be a classic
// signed packet with a sequence number or a secure one: either shape fits.
bool has_voice_shape(const uint8_t *packet, int32_t length);

}  // namespace sona::packet
