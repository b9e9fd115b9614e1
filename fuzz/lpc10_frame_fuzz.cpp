// lpc10_decode on arbitrary 7-byte frames (first input byte even) or
// vbr_lpc10_decode on frames of the length their first byte tells (odd).
// A variable-rate frame is handed over in a buffer of exactly that length,
// as the packet layer hands it over, and must report that length.
#include "codecs/lpc10/lpc10_frame.hpp"
#include "frame_driver.hpp"
#include "sona_codecs.h"

namespace {

void decode_variable_frames(sona::fuzz::Input &in, Lpc10DecoderState *st) {
    while (!in.empty()) {
        const auto length = sona::vbr_lpc10_frame_length(in.peek());
        SONA_FUZZ_CHECK(length == 1 || length == 4 || length == 7);
        if (in.remaining() < static_cast<size_t>(length)) return;
        const auto bytes = in.bytes(static_cast<size_t>(length));
        std::vector<uint8_t> frame(bytes.begin(), bytes.end());
        std::vector<int16_t> samples(180);
        int32_t used = 0;
        SONA_FUZZ_CHECK(vbr_lpc10_decode(frame.data(), samples.data(), st, &used) == 180);
        SONA_FUZZ_CHECK(used == length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sona::fuzz::Input in(data, size);
    const bool variable = in.byte() & 1;
    Lpc10DecoderState *st = create_lpc10_decoder_state();
    init_lpc10_decoder_state(st);
    if (variable) {
        decode_variable_frames(in, st);
    } else {
        sona::fuzz::decode_fixed_frames(in, 7, 180, false, [&](const uint8_t *frame, int16_t *out) {
            return lpc10_decode(frame, out, st);
        });
    }
    destroy_lpc10_decoder_state(st);
    return 0;
}
