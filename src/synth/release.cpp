#include "synth/release.h"

namespace rellisk {

ReleaseSettings releaseSettings(double dampingDbPerSecond, bool damperNoise, double damperLevelDb,
                                double damperTermDb) {
  ReleaseSettings settings;
  settings.damperOffset = 2.0;
  settings.feltRamp = 0.1;
  settings.peakDamping = dampingDbPerSecond / kDbPerNeper;
  settings.contactEnabled = damperNoise;
  settings.contactLevel = damperLevelDb + damperTermDb;
  return settings;
}

ReleaseSettings continuationSettings() {
  ReleaseSettings settings;
  settings.feltRamp = 0.001;  // any positive ramp: with no damping it changes nothing
  settings.peakDamping = 0;
  settings.contactEnabled = false;
  return settings;
}

}  // namespace rellisk
