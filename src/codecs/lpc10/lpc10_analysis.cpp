// One step of the encoder's analysis: ages the state by a frame, runs the
// filters, onset and window placement, pitch and voicing, and the LPC of
// the newest frame, and hands over the parameters of the oldest.
#include "codecs/lpc10/lpc10_encoder.hpp"

namespace sona::lpc10 {
namespace {

void age(EncoderState &st) {
    st.speech.age();
    st.pre.age();
    st.low.age();
    st.inv.age();

    int32_t kept = 0;
    for (int32_t i = 0; i < st.onset_count; ++i)
        if (st.onsets[i] > kFrameSamples) st.onsets[kept++] = st.onsets[i] - kFrameSamples;
    st.onset_count = kept;

    for (int32_t slot = 1; slot <= 2; ++slot) {
        const auto back = [](Window w) {
            return Window{w.start - kFrameSamples, w.end - kFrameSamples};
        };
        st.voicing_window[slot] = back(st.voicing_window[slot + 1]);
        st.analysis_window[slot] = back(st.analysis_window[slot + 1]);
        st.onset_bound[slot] = st.onset_bound[slot + 1];
        st.rms[slot] = st.rms[slot + 1];
        st.rc[slot] = st.rc[slot + 1];
    }
    for (int32_t slot = 0; slot <= 2; ++slot) st.voice[slot] = st.voice[slot + 1];
}

}  // namespace

AnalysedFrame analyse(EncoderState &st, std::span<float, kFrameSamples> x) {
    high_pass(st, x);
    age(st);
    store_speech(st, x);
    detect_onsets(st);
    place_voicing_window(st);
    low_pass(st);
    const float a2 = inverse_filter(st);

    const PitchSearch search = search_pitch(st);
    decide_voicing(st, search, a2);
    const PitchTrack track = track_pitch(st, search);

    const Window energy = place_analysis_window(st, track.lag);
    analyse_spectrum(st, energy);

    return {st.voice[1], track.emitted_index, st.rms[1], st.rc[1]};
}

}  // namespace sona::lpc10
