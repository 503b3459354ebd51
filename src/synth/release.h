#pragma once
// The damper model of a key release, from the register's damping and the damper-noise setting: the
// one place that turns them into the release render's settings. Pure, any thread.

#include "synth/string_params.h"

namespace rellisk {

// `damperOffset` 2 mm and `feltRamp` 0.1 s; the felt damps at `dampingDbPerSecond` (in nepers per
// second); the felt's landing sounds at `damperLevelDb` + `damperTermDb` when `damperNoise` is on.
ReleaseSettings releaseSettings(double dampingDbPerSecond, bool damperNoise, double damperLevelDb,
                                double damperTermDb);
// No felt at all: the release render then gives the string ringing on undamped from its start sample,
// exactly as a longer note would.
ReleaseSettings continuationSettings();

}  // namespace rellisk
