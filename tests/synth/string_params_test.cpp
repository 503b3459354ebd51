#include "synth/string_params.h"
#include "test_support/strings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rellisk {
namespace {

TEST(RegisterRampSettings, FollowsTheRegistersRampAndLowestKeyedString) {
  struct Case {
    double partialRamp;  // ms
    double expectedSeconds;
    double expectedCycles;
    double expectedScatter;
  };
  // Strings at 220 Hz (key 57 at A4 = 440 Hz), 110 Hz and one far below the keyboard (no key).
  const Case cases[] = {
      {0, 0, 0, 0},                          // no ramp: scatter is dropped too
      {-5, 0, 0, 0},                         //
      {0.5, 0.0005, 0, 0.25},                // shorter than 1 ms: all of it in seconds
      {55, 0.001, (0.055 - 0.001) * 110, 0.25},  // the lowest keyed string rises over exactly 55 ms
  };
  for (const Case& c : cases) {
    Register reg;
    reg.keyboardA4 = 440;
    reg.partialRamp = c.partialRamp;
    reg.rampScatter = 0.25;
    reg.rampScatterFrequency = 3000;
    reg.strings = {plainString(220), plainString(110), plainString(0.5)};
    RampSettings s = registerRampSettings(reg);
    SCOPED_TRACE(c.partialRamp);
    EXPECT_DOUBLE_EQ(s.rampSeconds, c.expectedSeconds);
    EXPECT_NEAR(s.rampCycles, c.expectedCycles, 1e-12);
    EXPECT_EQ(s.rampScatter, c.expectedScatter);
    EXPECT_EQ(s.rampScatterFrequency, c.expectedScatter > 0 ? 3000 : 0);
    EXPECT_EQ(s.rampSeed, 0u);
  }
}

TEST(RegisterRampSettings, NoKeyedStringGivesNoCycles) {
  Register reg;
  reg.partialRamp = 55;
  reg.strings = {plainString(0.5)};
  EXPECT_EQ(registerRampSettings(reg).rampCycles, 0);
  EXPECT_EQ(registerRampSettings(reg).rampSeconds, 0.001);
}

TEST(StringRampSettings, SeedIsFnv1aOfTheIdOnlyWhenScattering) {
  Uuid id;
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(i + 1);
  RampSettings base{0.5, 0.001, 0.3, 4000, 0};
  RampSettings seeded = stringRampSettings(base, id);
  EXPECT_EQ(seeded.rampSeed, 0xAE8E8135u);  // FNV-1a 32 of the bytes 1..16
  EXPECT_EQ(seeded.rampCycles, base.rampCycles);
  base.rampScatter = 0;
  EXPECT_EQ(stringRampSettings(base, id).rampSeed, 0u);
}

TEST(SampleCounts, TruncateAndStopAtTheNotesEnd) {
  EXPECT_EQ(noteSampleCount(3), 132300);
  EXPECT_EQ(noteSampleCount(0.99 / 44100), 0);
  EXPECT_EQ(noteSampleCount(-1), 0);
  EXPECT_EQ(noteSampleCount(std::nan("")), 0);
  // 240 dB at 700 dB/s plus the felt's 0.1 s.
  EXPECT_EQ(releaseTailCount(132300, 1000, 700, 0.1), static_cast<int64_t>((240.0 / 700 + 0.1) * 44100));
  EXPECT_EQ(releaseTailCount(132300, 130000, 700, 0.1), 2300);
  EXPECT_LE(releaseTailCount(132300, 132300, 700, 0.1), 0);
  EXPECT_LE(releaseTailCount(132300, 140000, 700, 0.1), 0);
}

TEST(NoteParams, CarriesTheStringInSiUnits) {
  InstrumentString s = plainString(440);
  s.material = kIron;
  Soundboard board;
  board.lowFrequency = 50;
  board.highFrequency = 10000;
  board.levelCount = 4000;  // hostile: beyond the record's arrays
  board.resonanceCount = 3;
  RampSettings ramp{2.5, 0.001, 0.2, 5000, 77};
  StringParams p = noteParams(s, ramp, board, 1234);
  EXPECT_FLOAT_EQ(p.length, 0.3f);
  EXPECT_FLOAT_EQ(p.diameter, 0.00025f);
  EXPECT_FLOAT_EQ(p.pluckPosition, 0.1f);
  EXPECT_EQ(p.tension, 30.0f);
  EXPECT_EQ(p.referenceForce, 5.0f);
  EXPECT_EQ(p.density, 7850.0f);
  EXPECT_EQ(p.youngsModulus, 2e11f);
  EXPECT_EQ(p.slowLoss[2], 0.029f);
  EXPECT_EQ(p.fastLoss[0], 1.589f);
  EXPECT_EQ(p.sampleRate, 44100.0f);
  EXPECT_EQ(p.partialCount, 1024u);
  EXPECT_EQ(p.sampleCount, 1234u);
  EXPECT_EQ(p.bodyBandCount, 512u);
  EXPECT_EQ(p.bodyResonanceCount, 3u);
  EXPECT_EQ(p.rampCycles, 2.5f);
  EXPECT_EQ(p.rampSeed, 77u);
}

TEST(NoteParams, KeepTheKernelsInputsWithinTheRenderLimits) {
  // Whatever the string holds, the kernels get finite values with the plucking point inside the
  // string and a pluck of at most 50 N: a force of 1e300 once rendered all not-a-number.
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    void (*change)(InstrumentString&);
    float length, pluckPosition, force;  // m, m, N
  };
  const Case cases[] = {
      {"hard pluck", [](InstrumentString& s) { s.force = 1e300; }, 0.3f, 0.1f, 50},
      {"hard pluck the other way", [](InstrumentString& s) { s.force = -1e30; }, 0.3f, 0.1f, -50},
      {"pluck of no number", [](InstrumentString& s) { s.force = NAN; }, 0.3f, 0.1f, 0},
      {"infinite string", [](InstrumentString& s) { s.length = inf; }, 10, 0.1f, 1},
      {"jack beyond the bridge", [](InstrumentString& s) { s.jackDistance = 1e300; }, 0.3f, 0.2997f, 1},
      {"jack of no number", [](InstrumentString& s) { s.jackDistance = NAN; }, 0.3f, 0.0003f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstrumentString s = plainString();
    c.change(s);
    StringParams p = noteParams(s, {}, Soundboard{}, 100);
    EXPECT_FLOAT_EQ(p.length, c.length);
    EXPECT_FLOAT_EQ(p.pluckPosition, c.pluckPosition);
    EXPECT_EQ(p.force, c.force);
    EXPECT_TRUE(std::isfinite(releaseParams(s, {}, 0, 100).damperPosition));
  }
  InstrumentString bare;  // no sizes at all
  StringParams p = noteParams(bare, {1e300, 0.001, 0, 0, 0}, Soundboard{}, 100);
  for (float value : {p.length, p.diameter, p.tension, p.pluckPosition, p.rampCycles}) {
    EXPECT_TRUE(std::isfinite(value) && value > 0) << value;
  }
}

TEST(ReleaseParams, PlacesTheDamperAndContact) {
  InstrumentString s = plainString(440);
  ReleaseSettings settings;
  ReleaseParams off = releaseParams(s, settings, 500, 600);
  EXPECT_EQ(off.releaseSample, 500u);
  EXPECT_EQ(off.sampleCount, 600u);
  EXPECT_FLOAT_EQ(off.damperPosition, 0.102f);
  EXPECT_FLOAT_EQ(off.ramp, 0.1f);
  EXPECT_EQ(off.peakDamping, 80.0f);
  EXPECT_EQ(off.contact, 0.0f);
  settings.contactEnabled = true;
  settings.contactLevel = -20;
  EXPECT_FLOAT_EQ(releaseParams(s, settings, 0, 1).contact, 0.1f);
}

}  // namespace
}  // namespace rellisk
