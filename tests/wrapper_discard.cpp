// Ignores a result the wrapper marks [[nodiscard]]; the compiler must warn.
#include "sona.hpp"

void drop_packet_length(sona::Encoder &enc, std::span<const int16_t> in, std::span<uint8_t> out) {
    enc.encode(in, out);
}
