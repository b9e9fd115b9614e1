/*
 * Checks how sonaHint turns a hint and a value into fields of the global sona_state: the defaults,
 * the quality presets, the clamping and scaling of levels, and hints it does not know. The tests
 * call sonaHint and read the struct back directly. They share that one struct, so the fixture
 * copies it before a test and puts it back afterwards; without this the defaults would depend on
 * which test ran first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sona.h"

namespace {

class Settings : public ::testing::Test {
protected:
    // Copied while the fixture is constructed, before a test body can change a setting.
    SonaSettings saved = sona_state;
    void TearDown() override { sona_state = saved; }
};

TEST_F(Settings, DefaultsMatchTheHintsOfTheirLevels) {
    EXPECT_EQ(sona_state.gsm_ltp_cut, 0);
    EXPECT_EQ(sona_state.celp_search_size, 256);
    EXPECT_EQ(sona_state.celp_fast, 0);
    EXPECT_EQ(sona_state.use_sequence, 1);
    EXPECT_EQ(sona_state.vox, 0);
    EXPECT_EQ(sona_state.vox_hangover, 4000);
    EXPECT_EQ(sona_state.silence, 0);
    // Read before the hints overwrite them. Levels 300 and 100 must then give the same 1448 and
    // 304, so changing a default or a scale alone fails here.
    const int32_t threshold = sona_state.vox_threshold, noise = sona_state.noise_level;
    sonaHint(SONA_HINT_VOX_LEVEL, 300);
    sonaHint(SONA_HINT_NOISE_LEVEL, 100);
    EXPECT_EQ(sona_state.vox_threshold, threshold);
    EXPECT_EQ(sona_state.noise_level, noise);
    EXPECT_EQ(threshold, 1448);
    EXPECT_EQ(noise, 304);
}

TEST_F(Settings, QualityHintsSetSearchAndFlags) {
    struct Case {
        int hint, search, cut, fast;
    };
    // High comes last, so it has to clear the two flags the earlier presets set, not merely leave
    // them at 0.
    for (const Case c :
         {Case{SONA_HINT_QUALITY_MEDIUM, 128, 1, 1}, Case{SONA_HINT_QUALITY_LOW, 32, 1, 1},
          Case{SONA_HINT_QUALITY_HIGH, 256, 0, 0}}) {
        // The presets ignore the value, so an odd one must make no difference.
        sonaHint(c.hint, 12345);
        EXPECT_EQ(sona_state.celp_search_size, c.search) << c.hint;
        EXPECT_EQ(sona_state.gsm_ltp_cut, c.cut) << c.hint;
        EXPECT_EQ(sona_state.celp_fast, c.fast) << c.hint;
    }
}

TEST_F(Settings, LevelHintsClampAndHitExactEndpoints) {
    struct Case {
        int hint, value;
        int32_t SonaSettings::*field;
        int32_t expected;
    };
    // Levels are clamped to 0..1000 and scaled by ratio, not linearly: the voice threshold runs
    // from 32767 down to 1 and is 181, about the square root of 32767, at 500. The switches and
    // the hangover are stored as given, even when negative.
    const Case cases[] = {
        {SONA_HINT_CELP_SEARCH, 10, &SonaSettings::celp_search_size, 32},
        {SONA_HINT_CELP_SEARCH, 1000, &SonaSettings::celp_search_size, 256},
        {SONA_HINT_CELP_SEARCH, 100, &SonaSettings::celp_search_size, 100},
        {SONA_HINT_VOX_LEVEL, 1001, &SonaSettings::vox_threshold, 1},
        {SONA_HINT_VOX_LEVEL, 1000, &SonaSettings::vox_threshold, 1},
        {SONA_HINT_VOX_LEVEL, 500, &SonaSettings::vox_threshold, 181},
        {SONA_HINT_VOX_LEVEL, 0, &SonaSettings::vox_threshold, 32767},
        {SONA_HINT_VOX_LEVEL, -5, &SonaSettings::vox_threshold, 32767},
        {SONA_HINT_NOISE_LEVEL, 5000, &SonaSettings::noise_level, 32767},
        {SONA_HINT_NOISE_LEVEL, 1000, &SonaSettings::noise_level, 32767},
        {SONA_HINT_NOISE_LEVEL, 200, &SonaSettings::noise_level, 511},
        {SONA_HINT_NOISE_LEVEL, 0, &SonaSettings::noise_level, 181},
        {SONA_HINT_NOISE_LEVEL, -1, &SonaSettings::noise_level, 181},
        {SONA_HINT_SEQUENCE, -7, &SonaSettings::use_sequence, -7},
        {SONA_HINT_VOX, 3, &SonaSettings::vox, 3},
        {SONA_HINT_VOX_HANGOVER, -100, &SonaSettings::vox_hangover, -100},
        {SONA_HINT_SILENCE, 2, &SonaSettings::silence, 2},
    };
    for (const auto &c : cases) {
        sonaHint(c.hint, c.value);
        EXPECT_EQ(sona_state.*c.field, c.expected) << "hint " << c.hint << " value " << c.value;
    }
}

TEST_F(Settings, UnknownHintsChangeNothing) {
    for (int hint : {0, -1, 14, 1000}) {
        // Comparing the whole struct catches a change to a field this test does not name.
        const SonaSettings before = sona_state;
        sonaHint(hint, 77);
        EXPECT_EQ(0, memcmp(&before, &sona_state, sizeof before)) << hint;
    }
}

}  // namespace
