// Encoder and decoder states and codec switching.
#include <new>

#include "codec_table.hpp"
#include "states.hpp"

namespace {

void drop_encoder_codec(SonaEncState &enc) {
    const auto *ops = sona::codec_ops(enc.codec);
    if (ops && enc.codec_state) ops->destroy_encoder(enc.codec_state);
    enc.codec_state = nullptr;
    enc.codec = 0;
}

void drop_decoder_codec(SonaDecState &dec) {
    const auto *ops = sona::codec_ops(dec.codec);
    if (ops && dec.codec_state) ops->destroy_decoder(dec.codec_state);
    dec.codec_state = nullptr;
    dec.codec = 0;
}

}  // namespace

extern "C" {

SonaEncState *sonaNewEncState(void) { return new (std::nothrow) SonaEncState{}; }

int32_t sonaEncStateSetCodec(SonaEncState *enc, int32_t codec) {
    if (!enc) return -1;
    drop_encoder_codec(*enc);
    const auto id = static_cast<uint8_t>(codec & 0xFF);
    const auto *ops = sona::codec_ops(id);
    if (ops && ops->create_encoder) {
        enc->codec_state = ops->create_encoder();
        if (!enc->codec_state) return -1;
    }
    enc->codec = id;
    return ops ? ops->frame_samples : 0;
}

void sonaDeleteEncState(SonaEncState *enc) {
    if (!enc) return;
    drop_encoder_codec(*enc);
    sonaDeleteVOX(enc->vox_detector);
    delete enc;
}

SonaDecState *sonaNewDecState(void) { return new (std::nothrow) SonaDecState{}; }

int32_t sonaDecStateGetCodec(const SonaDecState *dec) { return dec ? dec->codec : 0; }

int32_t sonaSetDecoderCodec(int32_t codec, SonaDecState *dec) {
    if (!dec) return 0;
    drop_decoder_codec(*dec);
    const auto id = static_cast<uint8_t>(codec & 0xFF);
    const auto *ops = sona::codec_ops(id);
    if (ops && ops->create_decoder) {
        dec->codec_state = ops->create_decoder();
        if (!dec->codec_state) return 0;
    }
    dec->codec = id;
    return 1;
}

void sonaResetDecoderCodec(SonaDecState *dec) {
    if (!dec || !dec->codec_state) return;
    const auto *ops = sona::codec_ops(dec->codec);
    if (ops && ops->reset_decoder) ops->reset_decoder(dec->codec_state);
}

void sonaDeleteDecState(SonaDecState *dec) {
    if (!dec) return;
    drop_decoder_codec(*dec);
    delete dec;
}

}  // extern "C"
