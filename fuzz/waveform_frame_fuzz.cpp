// The waveform decoders on arbitrary bytes: adpcm_decoder (first input
// byte even) from a coder state taken from the next three bytes, step index
// unchecked, or ulawDecode (odd). Output goes into a buffer of exactly the
// samples the decoder promises.
#include <vector>

#include "fuzz_input.hpp"
#include "sona_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    const bool ulaw = in.byte() & 1;
    if (ulaw) {
        const auto bytes = in.bytes(in.remaining());
        const std::vector<uint8_t> codes(bytes.begin(), bytes.end());
        const auto count = static_cast<int32_t>(codes.size());
        std::vector<int16_t> samples(codes.size());
        SONA_FUZZ_CHECK(ulawDecode(codes.data(), samples.data(), count) == count);
        return 0;
    }
    AdpcmState state{static_cast<int16_t>(in.be16()), static_cast<int8_t>(in.byte())};
    const auto bytes = in.bytes(in.remaining());
    const std::vector<uint8_t> codes(bytes.begin(), bytes.end());
    const auto count = static_cast<int32_t>(codes.size());
    std::vector<int16_t> samples(2 * codes.size());
    SONA_FUZZ_CHECK(adpcm_decoder(codes.data(), samples.data(), count, &state) == 2 * count);
    if (count > 0) SONA_FUZZ_CHECK(state.step_index >= 0 && state.step_index <= 88);
    return 0;
}
