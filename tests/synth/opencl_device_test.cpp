#include "synth/opencl_device.h"

#include <CL/cl_ext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include "platform/platform.h"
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
  dropReference(before);
  dropReference(after);
  EXPECT_EQ(currentOpenCLDevice(), current);
}

TEST(OpenCLApi, AMissingLoaderLoadsNothing) {
  OpenCLApi api{};
  EXPECT_FALSE(loadOpenCLApi("RelliskNoSuchOpenCL-library", api));
  EXPECT_EQ(api.getPlatformIDs, nullptr);
}

// What a machine without a usable device shows; empty when all of it holds.
std::string noDeviceFaults() {
  std::string faults, message;
  auto check = [&faults](bool ok, const char* what) {
    if (!ok) faults += std::string(what) + "; ";
  };
  check(!ensureOpenCL(&message), "ensureOpenCL reports no device");
  check(message == kNoDevice, "the no-device message");
  check(openCLDeviceCount() == 0, "no devices listed");
  check(currentOpenCLDevice() == -1, "none current");
  check(!selectOpenCLDevice(0, &message) && message == "There is no such OpenCL device.", "nothing to select");
  check(createRenderContext() == nullptr, "no render context");
  check(!renderNote(nullptr, 0.1, plainString(), {}, Soundboard{}), "a render without a context");
  return faults;
}

// The machine's OpenCL with chosen entry points failing. It shows the first device of the first
// platform `copies` times, as if the machine had that many devices of one name.
struct Fake {
  const OpenCLApi* real = nullptr;
  cl_int platformStatus = CL_SUCCESS;
  cl_uint platforms = 1;
  cl_int deviceStatus = CL_SUCCESS;
  cl_uint copies = 1;
  int contextFailures = 0;  // the next this many contexts fail
  int programFailures = 0;  // likewise programs made from the source
  int buildFailures = 0;  // likewise builds, whose log is then `log`
  std::string log;
  int builds = 0;  // builds tried
  std::vector<const void*> released;  // programs and contexts, in the order released
};
Fake gFake;

cl_int CL_API_CALL fakeGetPlatformIDs(cl_uint capacity, cl_platform_id* platforms, cl_uint* count) {
  if (gFake.platformStatus != CL_SUCCESS || gFake.platforms == 0) {
    if (count) *count = 0;
    return gFake.platformStatus;
  }
  cl_uint all = 0;
  cl_int status = gFake.real->getPlatformIDs(std::min<cl_uint>(capacity, 1), platforms, &all);
  if (count) *count = std::min<cl_uint>(all, 1);
  return status;
}

cl_int CL_API_CALL fakeGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint capacity,
                                    cl_device_id* devices, cl_uint* count) {
  if (gFake.deviceStatus != CL_SUCCESS) {
    if (count) *count = 0;
    return gFake.deviceStatus;
  }
  cl_device_id first = nullptr;
  cl_int status = gFake.real->getDeviceIDs(platform, type, 1, &first, nullptr);
  cl_uint shown = std::min(capacity, gFake.copies);
  for (cl_uint i = 0; devices && i < shown; ++i) devices[i] = first;
  if (count) *count = shown;
  return status;
}

using ContextNotify = void(CL_CALLBACK*)(const char*, const void*, size_t, void*);

cl_context CL_API_CALL fakeCreateContext(const cl_context_properties* properties, cl_uint count,
                                         const cl_device_id* devices, ContextNotify notify, void* data,
                                         cl_int* status) {
  if (gFake.contextFailures > 0) {
    --gFake.contextFailures;
    if (status) *status = CL_OUT_OF_RESOURCES;
    return nullptr;
  }
  return gFake.real->createContext(properties, count, devices, notify, data, status);
}

cl_program CL_API_CALL fakeCreateProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                   const size_t* lengths, cl_int* status) {
  if (gFake.programFailures > 0) {
    --gFake.programFailures;
    if (status) *status = CL_OUT_OF_HOST_MEMORY;
    return nullptr;
  }
  return gFake.real->createProgramWithSource(context, count, strings, lengths, status);
}

cl_int CL_API_CALL fakeBuildProgram(cl_program program, cl_uint count, const cl_device_id* devices,
                                    const char* options, void(CL_CALLBACK* notify)(cl_program, void*), void* data) {
  ++gFake.builds;
  if (gFake.buildFailures > 0) {
    --gFake.buildFailures;
    return CL_BUILD_PROGRAM_FAILURE;
  }
  return gFake.real->buildProgram(program, count, devices, options, notify, data);
}

cl_int CL_API_CALL fakeGetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info name,
                                           size_t capacity, void* value, size_t* size) {
  if (name != CL_PROGRAM_BUILD_LOG || gFake.log.empty())
    return gFake.real->getProgramBuildInfo(program, device, name, capacity, value, size);
  if (size) *size = gFake.log.size() + 1;
  if (value) std::memcpy(value, gFake.log.c_str(), std::min(capacity, gFake.log.size() + 1));
  return CL_SUCCESS;
}

cl_int CL_API_CALL fakeReleaseProgram(cl_program program) {
  gFake.released.push_back(program);
  return gFake.real->releaseProgram(program);
}

cl_int CL_API_CALL fakeReleaseContext(cl_context context) {
  gFake.released.push_back(context);
  return gFake.real->releaseContext(context);
}

std::string gDebugger;
void watchDebugger(std::string_view text) { gDebugger += text; }

// Every test here starts the device list afresh on the fake and gives the machine's own back after.
class FakeOpenCL : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(openCLApi());
    gFake = Fake{};
    gFake.real = openCLApi();
    gDebugger.clear();
    api_ = *openCLApi();
    api_.getPlatformIDs = fakeGetPlatformIDs;
    api_.getDeviceIDs = fakeGetDeviceIDs;
    api_.createContext = fakeCreateContext;
    api_.createProgramWithSource = fakeCreateProgramWithSource;
    api_.buildProgram = fakeBuildProgram;
    api_.getProgramBuildInfo = fakeGetProgramBuildInfo;
    api_.releaseProgram = fakeReleaseProgram;
    api_.releaseContext = fakeReleaseContext;
  }
  void TearDown() override {
    watchDebuggerOutput(nullptr);
    useOpenCLApi(nullptr);
  }
  void start() { useOpenCLApi(&api_); }
  static std::string label() { return openCLDeviceLabel(0); }

  // Outlives every record made on it: the list is given back to the machine's table before it goes.
  OpenCLApi api_{};
};

TEST_F(FakeOpenCL, NoPlatformOrNoDeviceMeansNoDevice) {
  struct Case {
    const char* what;
    cl_int platformStatus;
    cl_uint platforms;
    cl_int deviceStatus;
  } cases[] = {
      {"the platform query fails", CL_PLATFORM_NOT_FOUND_KHR, 1, CL_SUCCESS},
      {"no platform", CL_SUCCESS, 0, CL_SUCCESS},
      {"a platform without devices", CL_SUCCESS, 1, CL_DEVICE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    gFake.platformStatus = c.platformStatus;
    gFake.platforms = c.platforms;
    gFake.deviceStatus = c.deviceStatus;
    start();
    EXPECT_EQ(noDeviceFaults(), "") << c.what;
  }
  // The machine's own device comes back with its table.
  useOpenCLApi(nullptr);
  EXPECT_TRUE(ensureOpenCL(nullptr));
  EXPECT_GE(currentOpenCLDevice(), 0);
}

// When no device builds, the last failure is the reason; a build failure's text, with its build log,
// also goes to standard error and the debugger.
TEST_F(FakeOpenCL, AFailedKernelBuildSaysWhyWithTheBuildLog) {
  const std::string log = "<source>:12:3: error: use of undeclared identifier 'mode'\n" + std::string(2000, '~');
  struct Case {
    const char* what;
    int programFailures;
    int buildFailures;
    cl_int status;
    std::string log;  // as the message shows it
  } cases[] = {
      {"the build fails", 0, 2, CL_BUILD_PROGRAM_FAILURE, log.substr(0, 1535)},
      {"no program is made", 2, 0, CL_OUT_OF_HOST_MEMORY, ""},
  };
  for (const Case& c : cases) {
    gFake.copies = 2;
    gFake.contextFailures = 1;  // the first device fails before its build
    gFake.programFailures = c.programFailures;
    gFake.buildFailures = c.buildFailures;
    gFake.log = log;
    gDebugger.clear();
    watchDebuggerOutput(watchDebugger);
    start();
    ::testing::internal::CaptureStderr();
    std::string message;
    bool ok = ensureOpenCL(&message);
    std::string standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(ok) << c.what;
    const std::string expected =
        "The string synthesis kernels did not build on " + label() + " (" + std::to_string(c.status) + "):\n" + c.log;
    EXPECT_EQ(message, expected) << c.what;
    EXPECT_EQ(gDebugger, expected + "\n") << c.what;
    EXPECT_NE(standardError.find(expected + "\n"), std::string::npos) << c.what;
    EXPECT_EQ(currentOpenCLDevice(), -1) << c.what;
    EXPECT_EQ(createRenderContext(), nullptr) << c.what;
  }
}

// At start the first device that builds becomes current; a later selection that fails keeps it.
TEST_F(FakeOpenCL, StartsOnTheNextDeviceWhenOneFails) {
  gFake.copies = 3;
  gFake.contextFailures = 1;
  gFake.buildFailures = 1;
  gFake.log = "error";
  start();
  std::string message = "untouched";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(ensureOpenCL(&message));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(openCLDeviceCount(), 3);
  EXPECT_EQ(currentOpenCLDevice(), 2);
  EXPECT_EQ(currentOpenCLLabel(), openCLDeviceLabel(2));
  RenderContextPtr context(createRenderContext());
  ASSERT_TRUE(context);
  auto note = renderNote(context.get(), 0.01, plainString(), {}, Soundboard{});
  ASSERT_TRUE(note);

  gFake.contextFailures = 1;
  EXPECT_FALSE(selectOpenCLDevice(0, &message));
  EXPECT_EQ(message,
            "OpenCL could not make a context on " + label() + " (" + std::to_string(CL_OUT_OF_RESOURCES) + ").");
  EXPECT_EQ(currentOpenCLDevice(), 2);
  EXPECT_TRUE(ensureOpenCL(nullptr));
  EXPECT_TRUE(renderNote(context.get(), 0.01, plainString(), {}, Soundboard{}));

  // Selecting the current device builds nothing again.
  int builds = gFake.builds;
  EXPECT_TRUE(selectOpenCLDevice(2, &message));
  EXPECT_EQ(gFake.builds, builds);

  // Of devices with one name, the settings' label chooses the first that works, and builds only it.
  ASSERT_EQ(openCLDeviceLabel(0), openCLDeviceLabel(2));
  selectOpenCLDeviceLabelled(label());
  EXPECT_EQ(currentOpenCLDevice(), 0);
  EXPECT_EQ(gFake.builds, builds + 1);
}

TEST_F(FakeOpenCL, RenderContextsFollowADeviceChange) {
  gFake.copies = 2;
  start();
  ASSERT_TRUE(ensureOpenCL(nullptr));
  ASSERT_EQ(currentOpenCLDevice(), 0);
  RenderContextPtr context(createRenderContext());
  ASSERT_TRUE(context);
  const OpenCLDevice* first = renderContextDevice(context.get());
  auto before = renderNote(context.get(), 0.01, plainString(), {}, Soundboard{});
  ASSERT_TRUE(before);
  ASSERT_TRUE(selectOpenCLDevice(1, nullptr));
  EXPECT_EQ(currentOpenCLDevice(), 1);
  EXPECT_EQ(currentOpenCLLabel(), openCLDeviceLabel(1));
  // Until its next render the context keeps the old record alive and holds on to it.
  EXPECT_EQ(renderContextDevice(context.get()), first);
  EXPECT_EQ(referenceCount(first), 1);
  const std::vector<const void*> firstObjects = {first->value.program, first->value.context};
  const auto releasedOfFirst = [&] {
    std::vector<const void*> released;
    for (const void* object : gFake.released)
      if (std::find(firstObjects.begin(), firstObjects.end(), object) != firstObjects.end()) released.push_back(object);
    return released;
  };
  EXPECT_TRUE(releasedOfFirst().empty());

  // Moving drops the last reference: the old record releases its program, then its context.
  auto after = renderNote(context.get(), 0.01, plainString(), {}, Soundboard{});
  ASSERT_TRUE(after);
  EXPECT_EQ(releasedOfFirst(), firstObjects);
  OpenCLDevice* current = acquireCurrentDevice();
  EXPECT_EQ(renderContextDevice(context.get()), current);
  EXPECT_EQ(referenceCount(current), 3);  // the list, the context and this look-up
  dropReference(current);
  ASSERT_EQ(before->count, after->count);
  EXPECT_TRUE(std::equal(before->samples.get(), before->samples.get() + 2 * before->count, after->samples.get()));
}

// Renders on many threads at once whose output buffers keep growing, as an engine's release workers
// and render thread do as longer notes come: the process must not abort in the driver.
TEST(OpenCLDevices, RendersOnManyThreadsWhileTheirBuffersGrow) {
  ASSERT_TRUE(ensureOpenCL(nullptr));
  constexpr int kThreads = 12;
  constexpr int kRenders = 24;
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> waiting{kThreads};
    std::atomic<int> rendered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        RenderContextPtr context(createRenderContext());
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (int k = 0; k < kRenders; ++k) {
          auto samples = (t + k) % 2 ? renderNote(context.get(), 0.01 * (1 + k), plainString(), {}, Soundboard{})
                                     : renderRelease(context.get(), 64 + 800 * k, 0, ReleaseSettings{}, plainString(),
                                                     {}, Soundboard{});
          if (samples) rendered.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(rendered.load(), kThreads * kRenders);
  }
}

// A missing loader library is the one case the fake cannot show: the process's table is loaded once,
// so it runs in a child process of its own (re-executed, not forked, so that nothing of this
// process's OpenCL carries over).
TEST(OpenCLChild, NoLoaderLibraryMeansNoDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        useOpenCLLibrary("RelliskNoSuchOpenCL-library");
        std::string faults = noDeviceFaults();
        std::fprintf(stderr, "%s\n", faults.c_str());
        std::exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rellisk
