// Drives a frame decoder over a fuzzer's input, frame after frame through
// one state. Each frame is copied into a buffer of exactly its own size and
// decoded into a buffer of exactly one frame of samples, so the sanitizer
// sees any read or write outside them.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"

namespace sona::fuzz {

// decode(frame, samples) returns the samples written: `frame_samples`, or 0
// where the codec may reject a frame (`may_reject`).
template <typename Decode>
void decode_fixed_frames(Input &in, size_t frame_bytes, int32_t frame_samples, bool may_reject,
                         Decode &&decode) {
    while (in.remaining() >= frame_bytes) {
        const auto bytes = in.bytes(frame_bytes);
        std::vector<uint8_t> frame(bytes.begin(), bytes.end());
        std::vector<int16_t> samples(static_cast<size_t>(frame_samples));
        const int32_t n = decode(frame.data(), samples.data());
        SONA_FUZZ_CHECK(n == frame_samples || (may_reject && n == 0));
    }
}

}  // namespace sona::fuzz
