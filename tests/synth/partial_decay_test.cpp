// How fast each partial of a rendered note dies away, measured from the samples on the real OpenCL
// device, against the wires' loss formula evaluated here in double precision.

#include <gtest/gtest.h>

#include "synth/render_context.h"
#include "synth/string_render.h"
#include "test_support/decay.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

TEST(PartialDecay, EachPartialDiesAtItsWiresLossRate) {
  ASSERT_TRUE(ensureOpenCL(nullptr));
  RenderContextPtr context(createRenderContext());
  ASSERT_NE(context, nullptr);
  struct Wire {
    int32_t material;
    const char* name;
    const Losses& losses;
  };
  for (const Wire& wire : {Wire{kBrass, "brass", kBrassLosses}, Wire{kIron, "iron", kIronLosses}}) {
    // Plucked at 0.134 of its length, where these partials all sound well.
    InstrumentString s = tunedString(262, 500, 0.3, wire.material, 67, 1);
    // A plain board (no bands, no resonances), so that nothing but the string rings.
    auto note = renderNote(context.get(), 1.5, s, {}, Soundboard{});
    ASSERT_TRUE(note);
    const StiffString stiff = stiffString(s.length, s.tension, s.diameter, s.material);
    // The constant term dominates at the fundamental, the square-root term near 1 kHz, the square
    // term near 11 kHz.
    for (int partial : {1, 4, 11, 26, 41}) {
      // Only where to look: the losses are evaluated at the measured frequencies.
      auto [slow, fast] = measurePartial({note->left()}, note->count, partialFrequency(stiff, partial), 1.0);
      SCOPED_TRACE(testing::Message() << wire.name << " partial " << partial << " at " << slow.frequency << " Hz");
      double expectedSlow = lossRate(wire.losses.slow, slow.frequency);
      double expectedFast = lossRate(wire.losses.fast, fast.frequency);
      EXPECT_NEAR(slow.decay, expectedSlow, 0.005 * expectedSlow);
      EXPECT_NEAR(fast.decay, expectedFast, 0.005 * expectedFast);
      EXPECT_NEAR(fast.frequency - slow.frequency, 1.71 + 0.31 * slow.frequency / 1000, 0.01);
    }
  }
}

}  // namespace
}  // namespace rellisk
