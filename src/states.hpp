// The packet layer's coder states.
#pragma once

#include <array>
#include <cstdint>

#include "codec_descriptor.hpp"
#include "codec_table.hpp"
#include "crypt/secure_packet.hpp"
#include "sona.h"
#include "waveform_conceal.hpp"

struct SonaEncState {
    uint8_t codec = 0;                                  // current codec id; 0 = none
    uint16_t counter = 0;                               // sequence number of the next packet
    const sona::CodecDescriptor *descriptor = nullptr;  // the codec of that id; null for none
    void *codec_state = nullptr;  // the codec module's encoder state, if it has one
    SonaVox *vox_detector = nullptr;
    // Settings of the encoder's own, from its first sonaEncStateHint on.
    bool has_own_settings = false;
    SonaSettings own_settings{};
    sona::crypt::SecureSender secure;  // nonces and cipher of packets under secure keys
};

// A decoder state of a codec, made when a decoder first uses the codec and
// kept until the decoder goes.
struct SonaKeptCodecState {
    const sona::CodecDescriptor *codec = nullptr;  // null: a free slot
    void *state = nullptr;
};

struct SonaDecState {
    uint8_t codec = 0;                     // codec id of the packets being decoded; 0 = none
    uint16_t last_sequence = 0;            // last accepted sequence number
    int32_t last_error = SONA_ERROR_NONE;  // why the last call produced nothing
    const sona::CodecDescriptor *descriptor = nullptr;  // the codec of that id; null for none
    void *codec_state = nullptr;  // the codec module's decoder state, if it has one
    // The states of the codecs used so far, in the order first used: coming
    // back to a codec renews its state instead of making another.
    std::array<SonaKeptCodecState, sona::kMaxCodecs> kept_states{};
    sona::crypt::SecureReceiver secure;  // replay window and cipher for secure keys
    // Settings and comfort-noise generator of the decoder's own, from its
    // first sonaDecStateHint on.
    bool has_own_settings = false;
    SonaSettings own_settings{};
    uint16_t noise_seed = 0xFFFF;

    // Concealment of lost packets.
    int32_t last_count = 0;         // samples of the last packet decoded; 0 = none yet
    bool last_silence = false;      // that packet was a silence packet
    int32_t concealed_packets = 0;  // concealment calls since the last accepted sequence number
    int32_t concealed_samples = 0;  // samples concealed since the last packet decoded
    sona::WaveformHistory history;  // decoded samples, for codecs that conceal from them
};

// The settings a state reads: its own, or the process-wide record.
inline const SonaSettings &settings_of(const SonaEncState &enc) {
    return enc.has_own_settings ? enc.own_settings : sona_state;
}
inline const SonaSettings &settings_of(const SonaDecState &dec) {
    return dec.has_own_settings ? dec.own_settings : sona_state;
}

struct SonaVox {
    int32_t hangover;
    int32_t threshold;
    int32_t countdown;
};
