// Encoder and decoder states and codec switching.
#include <new>

#include "codec_table.hpp"
#include "states.hpp"

namespace {

void drop_encoder_codec(SonaEncState &enc) {
    if (enc.codec_state) enc.descriptor->destroy_encoder(enc.codec_state);
    enc.codec_state = nullptr;
    enc.descriptor = nullptr;
    enc.codec = 0;
}

// The decoder's state of a codec it is switching to: the one kept from an
// earlier use, renewed, or a new one on the codec's first use; null when
// memory runs out.
void *state_for(SonaDecState &dec, const sona::CodecDescriptor &codec) {
    for (SonaKeptCodecState &kept : dec.kept_states) {
        if (kept.codec == &codec) {
            codec.renew_decoder(kept.state);
            return kept.state;
        }
        if (!kept.codec) {
            void *state = codec.create_decoder();
            if (state) kept = {&codec, state};
            return state;
        }
    }
    return nullptr;  // not reached: a slot for every codec of the build
}

}  // namespace

extern "C" {

SonaEncState *sonaNewEncState(void) { return new (std::nothrow) SonaEncState{}; }

int32_t sonaEncStateSetCodec(SonaEncState *enc, int32_t codec) {
    if (!enc) return -1;
    drop_encoder_codec(*enc);
    const auto id = static_cast<uint8_t>(codec & 0xFF);
    const sona::CodecDescriptor *found = sona::find_codec(id);
    if (found && found->create_encoder) {
        enc->codec_state = found->create_encoder();
        if (!enc->codec_state) return -1;
    }
    enc->codec = id;
    enc->descriptor = found;
    return found ? found->samples_per_frame : 0;
}

void sonaDeleteEncState(SonaEncState *enc) {
    if (!enc) return;
    drop_encoder_codec(*enc);
    sonaDeleteVOX(enc->vox_detector);
    delete enc;
}

SonaDecState *sonaNewDecState(void) { return new (std::nothrow) SonaDecState{}; }

int32_t sonaDecStateGetCodec(const SonaDecState *dec) { return dec ? dec->codec : 0; }

int32_t sonaDecStateSampleRate(const SonaDecState *dec) {
    if (!dec) return 0;
    return dec->descriptor ? dec->descriptor->sample_rate : sona::kNarrowbandRate;
}

int32_t sonaSetDecoderCodec(int32_t codec, SonaDecState *dec) {
    if (!dec) return 0;
    dec->codec_state = nullptr;
    dec->descriptor = nullptr;
    dec->codec = 0;
    dec->last_count = 0;  // nothing decoded yet with the new codec
    const auto id = static_cast<uint8_t>(codec & 0xFF);
    const sona::CodecDescriptor *found = sona::find_codec(id);
    sona::forget(dec->history, found ? found->sample_rate : sona::kNarrowbandRate);
    if (found && found->create_decoder) {
        dec->codec_state = state_for(*dec, *found);
        if (!dec->codec_state) {
            dec->last_error = SONA_ERROR_NO_MEMORY;
            return 0;
        }
    }
    dec->codec = id;
    dec->descriptor = found;
    dec->last_error = SONA_ERROR_NONE;
    return 1;
}

void sonaResetDecoderCodec(SonaDecState *dec) {
    if (!dec) return;
    dec->last_error = SONA_ERROR_NONE;
    if (!dec->codec_state) return;
    if (dec->descriptor->reset_decoder) dec->descriptor->reset_decoder(dec->codec_state);
    dec->history.state_kept = false;  // a fresh state does not carry a stand-in on
}

void sonaDeleteDecState(SonaDecState *dec) {
    if (!dec) return;
    for (const SonaKeptCodecState &kept : dec->kept_states)
        if (kept.codec) kept.codec->destroy_decoder(kept.state);
    delete dec;
}

}  // extern "C"
