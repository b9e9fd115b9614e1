// Voicing decision: a linear discriminant over eight features of each
// half of the newest frame, with coefficients chosen by an SNR class,
// then a table of rules that revises the two older frames in the light
// of the newer ones.
#include <cmath>

#include "codecs/lpc10/lpc10_encoder.hpp"
#include "numeric.hpp"

namespace sona::lpc10 {
namespace {

// Decides voiced or unvoiced for each half of the newest voicing window. decide_voicing() has
// measure() fill these features, weighs them with the row that snr_class() picks, and stores a
// score and a decision in slot 3; after the second half, smooth() revises slots 1 and 2.
// track_energy() then feeds the half's levels and a new dither back into the state, so the second
// half is measured and weighed with what the first left there, and the halves must run in order.
struct Features {
    int32_t zero_crossings;
    int32_t low_energy;
    int32_t full_energy;
    float r1;  // first autocorrelation
    float tilt;
    float backward;  // prediction over one lag back
    float forward;   // and one lag ahead
};

// Each half takes n / 2 samples: a window from 307 to 462 has n = 156 and gives 308..385 for half
// 1 and 386..463 for half 2. st.low() must be readable lag samples to either side of these.
Features measure(EncoderState &st, int32_t half, int32_t lag) {
    const Window win = st.voicing_window[3];
    const int32_t n = win.end - win.start + 1;
    const int32_t first = win.start + ((half - 1) * n) / 2 + 1;
    const int32_t last = first + n / 2 - 1;

    float low_level = 0, full_level = 0, diff = 0, s2 = 0, s_s1 = 0;
    float l2 = 0, lm2 = 0, lp2 = 0, l_lp = 0, l_lm = 0;
    int32_t crossings = 0;
    float d = st.dither;
    bool positive = st.speech(first - 1) - d >= 0.0f;
    for (int32_t i = first; i <= last; ++i) {
        const float s = st.speech(i), s1 = st.speech(i - 1);
        const float l = st.low(i), lm = st.low(i - lag), lp = st.low(i + lag);
        low_level += std::fabs(l);
        full_level += std::fabs(s);
        diff += std::fabs(s - s1);
        s2 += s * s;
        s_s1 += s * s1;
        l2 += l * l;
        lm2 += lm * lm;
        lp2 += lp * lp;
        l_lp += l * lp;
        l_lm += l * lm;
        // d changes sign at each sample, so a signal weaker than the dither counts a crossing at
        // every step, while a stronger one counts just its own sign changes.
        if ((s + d >= 0.0f) != positive) {
            ++crossings;
            positive = !positive;
        }
        d = -d;
    }
    st.dither = d;

    const float nf = static_cast<float>(n);
    Features f{};
    // Scaled to 90 samples whatever the window length: 13 crossings in a 78-sample half (n = 156)
    // give 2 * 13 * 90 / 156 = 15.
    f.zero_crossings = round_even(static_cast<float>(2 * crossings * 90) / nf);
    f.low_energy = std::min(round_even(low_level / 4.0f * 90.0f / nf), 32767);
    f.full_energy = std::min(round_even(full_level / 4.0f * 90.0f / nf), 32767);
    f.r1 = s_s1 / std::max(s2, 1.0f);
    f.tilt = diff / std::max(2.0f * full_level, 1.0f);
    // A squared normalised correlation, split into two quotients: near 1 when the signal repeats
    // after lag samples, but also when it repeats inverted, as the sign is lost. The floors of 1
    // make silence give 0 instead of 0 / 0.
    f.backward = (l_lm / std::max(lm2, 1.0f)) * (l_lm / std::max(l2, 1.0f));
    f.forward = (l_lp / std::max(lp2, 1.0f)) * (l_lp / std::max(l2, 1.0f));
    return f;
}

// Row of vdc for the current signal-to-noise estimate.
int32_t snr_class(EncoderState &st) {
    const auto floor1 = [](int32_t v) { return static_cast<float>(std::max(v, 1)); };
    // Each call moves the estimate, so call this once per half. A steady level ratio r pulls it
    // towards 63 * r: with r = 10, 630 stays at (630 + 10) * 63 / 64 = 630.
    st.snr = static_cast<float>(round_even(
        (st.snr + static_cast<float>(st.voiced_full) / floor1(st.unvoiced_full)) * 63.0f / 64.0f));
    const float s2 = st.snr * static_cast<float>(st.unvoiced_full) / floor1(st.unvoiced_low);
    if (s2 > 600.0f) return 0;
    if (s2 > 450.0f) return 1;
    if (s2 > 300.0f) return 2;
    if (s2 > 200.0f) return 3;
    return 4;
}

void track_energy(EncoderState &st, const Features &f, bool voiced) {
    const auto smooth = [](int32_t sum) { return round_even(static_cast<float>(sum) / 64.0f); };
    if (voiced) {
        st.voiced_low = smooth(63 * st.voiced_low + f.low_energy);
        st.voiced_full = smooth(63 * st.voiced_full + f.full_energy);
    } else {
        // Kept at eight times its value because the average is rounded to a whole number:
        // unscaled, a level less than 32 away would not move it. The cap of three times the
        // previous unvoiced level limits what one burst adds, so it must be applied before
        // previous_full is replaced.
        st.scaled_unvoiced_full = smooth(63 * st.scaled_unvoiced_full +
                                         8 * std::min(f.full_energy, 3 * st.previous_full));
        st.unvoiced_full = st.scaled_unvoiced_full / 8;
        st.previous_full = f.full_energy;
        st.scaled_unvoiced_low =
            smooth(63 * st.scaled_unvoiced_low + 8 * std::min(f.low_energy, 3 * st.previous_low));
        st.unvoiced_low = st.scaled_unvoiced_low / 8;
        st.previous_low = f.low_energy;
    }
    const auto product = static_cast<float>(static_cast<int64_t>(st.unvoiced_low) * st.voiced_low);
    st.dither = std::clamp(std::sqrt(product) * 0.0213333331f, 1.0f, 20.0f);
}

// Revises the decisions of slots 1 and 2 by the state of the four
// half-frame decisions, the newest frame and the onsets.
void smooth(EncoderState &st) {
    auto &c = st.voice[1];
    auto &nx = st.voice[2];
    const auto &dc = st.discriminant[1];
    const auto &dn = st.discriminant[2];
    const bool e = st.voice[3][0];
    const bool p1 = st.voice[0][0];
    // Bit 1 of a bound means that the window starts at an onset, bit 2 that it ends just before
    // one. This looks for an onset between slots 1 and 2, with none starting the newest window.
    const bool onset =
        ((st.onset_bound[1] & 2) || st.onset_bound[2] == 1) && !(st.onset_bound[3] & 1);
    // The decisions read as a binary number, oldest half first: 2 is 0010, a lone voiced half.
    // Tests such as dn[0] < -dn[1] let the weaker score give way: 300 against -500 drops the
    // voiced half.
    switch (8 * c[0] + 4 * c[1] + 2 * nx[0] + nx[1]) {
        case 1:
            if (onset && e) nx[0] = 1;
            break;
        case 2:
            if (!e || dn[0] < -dn[1])
                nx[0] = 0;
            else
                nx[1] = 1;
            break;
        case 4: c[1] = 0; break;
        case 5:
            if (dc[1] < -dn[0])
                c[1] = 0;
            else
                nx[0] = 1;
            break;
        case 6:
            if (p1 || e || dn[1] > dc[0])
                nx[1] = 1;
            else
                c[0] = 1;
            break;
        case 7:
            if (onset) c[1] = 0;
            break;
        case 8:
            if (onset) c[1] = 1;
            break;
        case 10:
            if (dn[0] < -dc[1])
                nx[0] = 0;
            else
                c[1] = 1;
            break;
        case 11: c[1] = 1; break;
        case 13:
            if (!e && dn[1] < -dn[0])
                nx[1] = 0;
            else
                nx[0] = 1;
            break;
        case 14:
            if (onset && !e) nx[0] = 0;
            break;
        default:  // 0, 3, 9, 12, 15: nothing to revise
            break;
    }
}

}  // namespace

// Shifts just the discriminants; voice, voicing_window and onset_bound must already be in step
// with them, slot 3 being the newest.
void decide_voicing(EncoderState &st, const PitchSearch &search, float a2) {
    st.discriminant[1] = st.discriminant[2];
    st.discriminant[2] = st.discriminant[3];
    st.max_min =
        search.amdf[search.max_index - 1] / std::max(search.amdf[search.min_index - 1], 1.0f);

    for (int32_t half = 1; half <= 2; ++half) {
        const Features f = measure(st, half, search.lag);
        const auto &coef = vdc[snr_class(st)];
        const std::array<float, 8> x = {
            st.max_min,
            static_cast<float>(f.low_energy) / static_cast<float>(std::max(st.voiced_low, 1)),
            static_cast<float>(f.zero_crossings),
            f.r1,
            f.tilt,
            a2,
            f.backward,
            f.forward};
        // coef[8] has no feature here and is passed over. A score of exactly 0 counts as unvoiced.
        float d = coef[9];
        for (int32_t k = 0; k < 8; ++k) d += coef[k] * x[k];
        st.discriminant[3][half - 1] = d;
        const bool voiced = d > 0.0f;
        st.voice[3][half - 1] = voiced;
        if (half == 2) smooth(st);
        track_energy(st, f, voiced);
    }
}

}  // namespace sona::lpc10
