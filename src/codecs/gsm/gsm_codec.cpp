// GSM 06.10 full rate in the codec table: one state type for both
// directions, the long-term-predictor cut passed before every packet, and a
// decoder reset in place to a new state's values.
#include "codec_descriptor.hpp"
#include "codecs/gsm/gsm_state.hpp"
#include "sona_codecs.h"

namespace sona {
namespace {

constexpr int32_t kFrameSamples = 160;
constexpr int32_t kFrameBytes = 33;
using Frames = FixedFrames<kFrameSamples, kFrameBytes>;

// The cast checks nothing, so st must be a pointer that create() returned.
GsmState *gsm(void *st) { return static_cast<GsmState *>(st); }
// Encoding and decoding both write dp0, LARpp and j, so each direction of a stream needs a state
// of its own.
void *create() { return gsm_create(); }
void destroy(void *st) { gsm_destroy(gsm(st)); }
void reset(void *st) { gsm_reset(gsm(st)); }
// Rebuilds the decoder's memories from the sound played during a loss. With fewer than history + 9
// samples they stay as they were, but dp0 is still halved.
void follow(void *st, const int16_t *played, int32_t count) {
    gsm_resume_after_loss(gsm(st), played, count);
}

int32_t encode_frame(void *st, const int16_t *samples, uint8_t *frame) {
    return gsm_encode(gsm(st), samples, frame);
}
// Gives 160, or 0 for a wrong signature, in which case the state is unchanged.
int32_t decode_frame(void *st, const uint8_t *frame, int16_t *samples) {
    return gsm_decode(gsm(st), frame, samples);
}

int32_t encode(void *st, const SonaSettings &settings, const int16_t *samples, int32_t count,
               uint8_t *payload) {
    // Has to precede the frames: gsm_encode reads ltp_cut for each of them, and non-zero selects
    // the lag search that correlates only the subframe's peak sample.
    int32_t ltp_cut = settings.gsm_ltp_cut;
    gsm_option(gsm(st), SONA_GSM_OPTION_LTP_CUT, &ltp_cut);
    return Frames::encode<encode_frame>(st, settings, samples, count, payload);
}

}  // namespace

extern constinit const CodecDescriptor gsm_codec{
    .name = "gsm",
    .id = SONA_CODEC_GSM,
    .samples_per_frame = kFrameSamples,
    .bytes_per_frame = kFrameBytes,
    .bit_rate = frame_bit_rate(kFrameSamples, kFrameBytes),
    .delay_samples = 0,
    .variable_frames = false,
    .create_encoder = create,
    .destroy_encoder = destroy,
    .max_payload = Frames::max_payload,
    .encode = encode,
    .create_decoder = create,
    .reset_decoder = reset,
    .renew_decoder = reset,
    .destroy_decoder = destroy,
    .decode_room = Frames::decode_room,
    .decode = Frames::decode<decode_frame>,
    .conceals_from_history = true,
    .follow_played = follow,
};

}  // namespace sona
