#include "synth/opencl_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "synth/opencl_api.h"
#include "synth/render_context.h"
#include "synth/string_render.h"
#include "test_support/strings.h"

namespace rellisk {
namespace {

constexpr const char* kNoDevice =
    "No OpenCL device was found. Install your graphics driver's OpenCL support, or Intel's OpenCL runtime for "
    "CPUs.";

TEST(OpenCLDeviceLabel, TrimsTheNameAndNamesTheKind) {
  struct Case {
    std::string name;
    cl_device_type type;
    std::string label;
  };
  const Case cases[] = {
      {"  Radeon  ", CL_DEVICE_TYPE_GPU, "Radeon (GPU)"},
      {"Both", CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU, "Both (GPU)"},
      {"Xeon", CL_DEVICE_TYPE_CPU, "Xeon (CPU)"},
      {"FPGA", CL_DEVICE_TYPE_ACCELERATOR, "FPGA (accelerator)"},
      {"   ", CL_DEVICE_TYPE_CPU, " (CPU)"},
      {std::string(300, 'x'), CL_DEVICE_TYPE_CPU, std::string(199, 'x') + " (CPU)"},
  };
  for (const Case& c : cases) EXPECT_EQ(openCLDeviceLabelText(c.name, c.type), c.label);
}

TEST(OpenCLDeviceOrder, ListsGpusFirstWhateverThePlatformOrder) {
  const cl_device_type cpu = CL_DEVICE_TYPE_CPU, gpu = CL_DEVICE_TYPE_GPU, acc = CL_DEVICE_TYPE_ACCELERATOR;
  EXPECT_EQ(openCLDeviceOrder({cpu, gpu}), (std::vector<int>{1, 0}));
  EXPECT_EQ(openCLDeviceOrder({cpu, acc, gpu, gpu | cpu}), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(openCLDeviceOrder(std::vector<cl_device_type>(40, cpu)).size(), 32u);
}

TEST(OpenCLDevices, TheMachinesDeviceIsCurrentAndSelectable) {
  std::string message = "untouched";
  ASSERT_TRUE(ensureOpenCL(&message));
  EXPECT_EQ(message, "untouched");
  ASSERT_GE(openCLDeviceCount(), 1);
  int current = currentOpenCLDevice();
  ASSERT_GE(current, 0);
  EXPECT_EQ(currentOpenCLLabel(), openCLDeviceLabel(current));
  EXPECT_EQ(openCLDeviceLabel(-1), "");
  EXPECT_EQ(openCLDeviceLabel(openCLDeviceCount()), "");

  EXPECT_FALSE(selectOpenCLDevice(openCLDeviceCount(), &message));
  EXPECT_EQ(message, "There is no such OpenCL device.");
  EXPECT_FALSE(selectOpenCLDevice(-1, nullptr));

  // Selecting the current device rebuilds nothing.
  OpenCLDevice* before = acquireCurrentDevice();
  EXPECT_TRUE(selectOpenCLDevice(current, &message));
  OpenCLDevice* after = acquireCurrentDevice();
  EXPECT_EQ(before, after);
  releaseDevice(before);
  releaseDevice(after);
  EXPECT_EQ(currentOpenCLDevice(), current);
}

TEST(OpenCLApi, AMissingLoaderLoadsNothing) {
  OpenCLApi api{};
  EXPECT_FALSE(loadOpenCLApi("RelliskNoSuchOpenCL-library", api));
  EXPECT_EQ(api.getPlatformIDs, nullptr);
}

// The device list is made once per process, so the cases that need another machine run in a child
// process of their own (re-executed, not forked, so that nothing of this process's OpenCL carries over).
class OpenCLChild : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void expectNoDevice() {
  std::string message;
  bool failed = false;
  auto check = [&failed](bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what);
    failed = failed || !ok;
  };
  check(!ensureOpenCL(&message), "ensureOpenCL reports no device");
  check(message == kNoDevice, "the no-device message");
  check(openCLDeviceCount() == 0, "no devices listed");
  check(currentOpenCLDevice() == -1, "none current");
  check(!selectOpenCLDevice(0, &message) && message == "There is no such OpenCL device.", "nothing to select");
  check(createRenderContext() == nullptr, "no render context");
  check(!renderNote(nullptr, 0.1, plainString(), {}, Soundboard{}), "a render without a context");
  std::exit(failed ? 1 : 0);
}

TEST_F(OpenCLChild, NoLoaderLibraryMeansNoDevice) {
  EXPECT_EXIT(
      {
        useOpenCLLibrary("RelliskNoSuchOpenCL-library");
        expectNoDevice();
      },
      ::testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
// The host's ICD loader reads these variables itself; a Windows process cannot set them for it.
TEST_F(OpenCLChild, NoPlatformMeansNoDevice) {
  std::filesystem::path empty = std::filesystem::temp_directory_path() / "rellisk-no-opencl-vendors";
  std::filesystem::create_directories(empty);
  EXPECT_EXIT(
      {
        setenv("OCL_ICD_VENDORS", empty.c_str(), 1);
        expectNoDevice();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OpenCLChild, RenderContextsFollowADeviceChange) {
  EXPECT_EXIT(
      {
        setenv("POCL_DEVICES", "pthread pthread", 1);  // two CPU devices of one name
        bool ok = ensureOpenCL(nullptr) && openCLDeviceCount() == 2 && currentOpenCLDevice() == 0 &&
                  openCLDeviceLabel(0) == openCLDeviceLabel(1);
        RenderContext* context = ok ? createRenderContext() : nullptr;
        ok = context != nullptr;
        const OpenCLDevice* first = renderContextDevice(context);
        auto before = renderNote(context, 0.01, plainString(), {}, Soundboard{});
        ok = ok && before && selectOpenCLDevice(1, nullptr) && currentOpenCLDevice() == 1 &&
             currentOpenCLLabel() == openCLDeviceLabel(1);
        // Until its next render the context keeps the old record alive and holds on to it.
        ok = ok && renderContextDevice(context) == first && first->references == 1;
        auto after = renderNote(context, 0.01, plainString(), {}, Soundboard{});
        OpenCLDevice* current = acquireCurrentDevice();
        ok = ok && after && renderContextDevice(context) == current && current->references == 3;
        releaseDevice(current);
        for (int i = 0; ok && i < 2 * before->count; ++i) ok = before->samples[i] == after->samples[i];
        destroyRenderContext(context);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace rellisk
