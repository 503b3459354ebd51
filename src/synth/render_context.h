#pragma once
// Render contexts: one thread's OpenCL queue, the four kernels and the device buffers through which
// that thread's renders run. A context is created, used and destroyed by one thread; several threads
// render at once, each with its own. Every render first follows the current OpenCL device, so a
// device change moves each context at its next render.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/soundboard.h"
#include "synth/opencl_device.h"
#include "synth/string_params.h"

namespace rellisk {

// One allocation of 2·count floats: count left samples, then count right samples. Owned by the caller.
struct StereoBuffer {
  std::unique_ptr<float[]> samples;
  int32_t count = 0;
  float* left() const { return samples.get(); }
  float* right() const { return samples.get() + count; }
};

struct RenderContext;

// How the sample kernels split `samples` into runs on a device: global and local work size.
struct SampleKernelRange {
  size_t global;
  size_t local;
};
// The shipped kernels' runs.
SampleKernelRange sampleKernelRange(cl_device_type type, cl_uint computeUnits, uint32_t samples);
// One work item per sample, in groups of 64.
SampleKernelRange perSampleKernelRange(cl_device_type type, cl_uint computeUnits, uint32_t samples);

// The program a render context runs. By default the shipped kernels, as the current device built them.
// Another program (the render benchmark's reference) gives its whole source, built with the kernels'
// options on every device the context follows, the names of its four kernels (taking the arguments of
// computeModes, computeBodyModes, synthesize and synthesizeRelease, in that order) and how its sample
// kernels split the samples.
struct RenderProgram {
  std::string source;  // empty: the device's own program
  std::array<std::string, 4> kernelNames = {"computeModes", "computeBodyModes", "synthesize", "synthesizeRelease"};
  SampleKernelRange (*sampleRange)(cl_device_type, cl_uint, uint32_t) = sampleKernelRange;
};

// Null when no device is current or its program, queue, kernels or buffers cannot be made.
RenderContext* createRenderContext(const RenderProgram& program = {});
void destroyRenderContext(RenderContext* context);
struct RenderContextDeleter {
  void operator()(RenderContext* context) const { destroyRenderContext(context); }
};
using RenderContextPtr = std::unique_ptr<RenderContext, RenderContextDeleter>;

// Runs computeModes, computeBodyModes and then synthesize, or synthesizeRelease when `release` is
// given, and blocks until the samples are back. `bodyLevels` holds params.bodyBandCount levels of the
// left channel then as many of the right, `resonances` params.bodyResonanceCount records. `modes`,
// when given, are the kModeCapacity modes of an earlier render of the same string (readRenderModes),
// taken instead of computing them again: a later part of a tail then costs one kernel. Nothing when
// the context cannot follow the current device, memory runs out or any OpenCL call fails; the
// context stays usable.
std::optional<StereoBuffer> runRender(RenderContext* context, const StringParams& params, const float* bodyLevels,
                                      const BodyResonance* resonances, const ReleaseParams* release,
                                      const Mode* modes = nullptr);

// What a context holds now, for tests and the benchmark: its device record (null when it holds
// nothing), the floats its output buffer holds, and the kModeCapacity modes of its last render.
const OpenCLDevice* renderContextDevice(const RenderContext* context);
size_t renderOutputCapacity(const RenderContext* context);
bool readRenderModes(RenderContext* context, Mode* modes);

}  // namespace rellisk
