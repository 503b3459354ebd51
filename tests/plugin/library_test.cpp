// The library alone, as any host loads it: found by its one export, instantiated on its bundle, run
// and cleaned up. The Windows build runs this under Wine on rellisk.dll, where OpenCL may be missing:
// the instance must still load, play finite silence and go without hanging.

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "urid_map.h"

namespace rellisk {
namespace {

// Relative to the tests' folder, so that Wine finds it on its own drive.
constexpr const char* kBundle = "../lv2/rellisk.lv2/";

TEST(PluginLibrary, LoadsRunsAndCleansUpThroughItsDescriptor) {
  void* library = loadLibrary((std::string(kBundle) + "rellisk" + RELLISK_LV2_SUFFIX).c_str());
  ASSERT_NE(library, nullptr);
  auto descriptorOf = reinterpret_cast<LV2_Descriptor_Function>(librarySymbol(library, "lv2_descriptor"));
  ASSERT_NE(descriptorOf, nullptr);
  const LV2_Descriptor* descriptor = descriptorOf(0);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_STREQ(descriptor->URI, test::kPluginUri);
  EXPECT_EQ(descriptorOf(1), nullptr);

  test::UridMap map;
  const LV2_Feature mapFeature{LV2_URID__map, &map.feature};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  EXPECT_EQ(descriptor->instantiate(descriptor, test::kRate, kBundle, nullptr), nullptr) << "no URID map";
  LV2_Handle instance = descriptor->instantiate(descriptor, test::kRate, kBundle, features);
  ASSERT_NE(instance, nullptr);

  LV2_Atom_Sequence midi{{sizeof(LV2_Atom_Sequence_Body), map.map(LV2_ATOM__Sequence)}, {0, 0}};
  std::vector<float> left(512), right(512);
  float controls[6] = {0, 0, 1, 0, 1, 0};  // preset to ready, at their defaults
  descriptor->connect_port(instance, 0, &midi);
  descriptor->connect_port(instance, 1, left.data());
  descriptor->connect_port(instance, 2, right.data());
  for (uint32_t port = 3; port < 9; ++port) descriptor->connect_port(instance, port, &controls[port - 3]);
  descriptor->activate(instance);
  bool finite = true;
  for (int block = 0; block < 40; ++block) {
    descriptor->run(instance, 512);
    for (size_t i = 0; i < left.size(); ++i) finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(finite);
  descriptor->deactivate(instance);
  descriptor->cleanup(instance);
}

}  // namespace
}  // namespace rellisk
