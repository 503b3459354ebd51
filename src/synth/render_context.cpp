#include "synth/render_context.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "synth/opencl_api.h"

namespace rellisk {

namespace {

enum Kernel { kComputeModes, kComputeBodyModes, kSynthesize, kSynthesizeRelease, kKernelCount };

constexpr size_t kGroupSize = 64;
constexpr size_t kBodyLevelCapacity = 2 * kMaxSoundboardLevels;
// A CPU run pays one exact evaluation of every mode, so it should be long against that; a few
// runs per compute unit still let the threads even out.
constexpr uint32_t kShortestCpuRun = 512;
constexpr uint32_t kRunsPerComputeUnit = 4;
// A GPU wants many work items: runs of a few blocks of eight samples.
constexpr uint32_t kGpuRun = 32;

size_t roundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

struct RenderContext {
  RenderProgram program;
  OpenCLDevice* device = nullptr;  // one reference, or null when the context holds nothing
  cl_program ownProgram = nullptr;  // built from program.source on device, when that is given
  cl_command_queue queue = nullptr;
  cl_kernel kernels[kKernelCount] = {};
  cl_mem params = nullptr;
  cl_mem modes = nullptr;
  cl_mem bodyLevels = nullptr;
  cl_mem forces = nullptr;
  cl_mem resonances = nullptr;
  cl_mem release = nullptr;
  cl_mem output = nullptr;
  size_t outputCapacity = 0;  // floats
};

namespace {

void releaseMemory(const OpenCLApi& cl, cl_mem& buffer) {
  if (buffer) cl.releaseMemObject(buffer);
  buffer = nullptr;
}

void releaseAll(RenderContext& c) {
  if (!c.device) return;
  const OpenCLApi& cl = *c.device->value.api;
  for (cl_mem* buffer : {&c.params, &c.modes, &c.bodyLevels, &c.forces, &c.resonances, &c.release, &c.output})
    releaseMemory(cl, *buffer);
  c.outputCapacity = 0;
  for (cl_kernel& kernel : c.kernels) {
    if (kernel) cl.releaseKernel(kernel);
    kernel = nullptr;
  }
  if (c.ownProgram) cl.releaseProgram(c.ownProgram);
  c.ownProgram = nullptr;
  if (c.queue) cl.releaseCommandQueue(c.queue);
  c.queue = nullptr;
  dropReference(c.device);
  c.device = nullptr;
}

bool buildOn(RenderContext& c, OpenCLDevice* shared) {
  const OpenCLDeviceRecord& device = shared->value;
  const OpenCLApi& cl = *device.api;
  c.device = shared;
  cl_int status = CL_SUCCESS;
  c.queue = cl.createCommandQueue(device.context, device.device, 0, &status);
  cl_program program = device.program;
  if (!c.program.source.empty() && status == CL_SUCCESS) {
    const char* text = c.program.source.c_str();
    c.ownProgram = program = cl.createProgramWithSource(device.context, 1, &text, nullptr, &status);
    if (status == CL_SUCCESS)
      status = cl.buildProgram(program, 1, &device.device, kStringSynthesisOptions, nullptr, nullptr);
  }
  for (int k = 0; k < kKernelCount && status == CL_SUCCESS; ++k)
    c.kernels[k] = cl.createKernel(program, c.program.kernelNames[k].c_str(), &status);
  struct Fixed {
    cl_mem* buffer;
    cl_mem_flags flags;
    size_t bytes;
  };
  const Fixed fixed[] = {
      {&c.params, CL_MEM_READ_ONLY, sizeof(StringParams)},
      {&c.modes, CL_MEM_READ_WRITE, kModeCapacity * sizeof(Mode)},
      {&c.bodyLevels, CL_MEM_READ_ONLY, kBodyLevelCapacity * sizeof(float)},
      {&c.forces, CL_MEM_READ_WRITE, kStringModeCount * sizeof(float)},
      {&c.resonances, CL_MEM_READ_ONLY, kMaxBodyResonances * sizeof(BodyResonance)},
      {&c.release, CL_MEM_READ_ONLY, sizeof(ReleaseParams)},
  };
  for (const Fixed& f : fixed) {
    if (status != CL_SUCCESS) break;
    *f.buffer = cl.createBuffer(device.context, f.flags, f.bytes, nullptr, &status);
  }
  if (status == CL_SUCCESS) return true;
  releaseAll(c);
  return false;
}

// Moves the context to the current device when that changed; false when there is none or the move
// failed (the context then holds nothing and is rebuilt at the next render).
bool followCurrentDevice(RenderContext& c) {
  OpenCLDevice* current = acquireCurrentDevice();
  if (!current) {
    releaseAll(c);
    return false;
  }
  if (current == c.device) {
    dropReference(current);
    return true;
  }
  releaseAll(c);
  return buildOn(c, current);
}

}  // namespace

RenderContext* createRenderContext(const RenderProgram& program) {
  RenderContext* context = nullptr;
  try {
    context = new RenderContext{program};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!followCurrentDevice(*context)) {
    delete context;
    return nullptr;
  }
  return context;
}

void destroyRenderContext(RenderContext* context) {
  if (!context) return;
  releaseAll(*context);
  delete context;
}

SampleKernelRange sampleKernelRange(cl_device_type type, cl_uint computeUnits, uint32_t samples) {
  size_t count = std::max<uint32_t>(samples, 1);
  if (type & CL_DEVICE_TYPE_GPU) return {roundUp((count + kGpuRun - 1) / kGpuRun, kGroupSize), kGroupSize};
  size_t units = std::max<cl_uint>(computeUnits, 1);
  size_t runs = std::min<size_t>((count + kShortestCpuRun - 1) / kShortestCpuRun, kRunsPerComputeUnit * units);
  // Whole rounds of one run per compute unit, so that no unit is left with a last run alone.
  return {roundUp(runs, units), 1};
}

SampleKernelRange perSampleKernelRange(cl_device_type, cl_uint, uint32_t samples) {
  return {roundUp(std::max<uint32_t>(samples, 1), kGroupSize), kGroupSize};
}

std::optional<StereoBuffer> runRender(RenderContext* context, const StringParams& params, const float* bodyLevels,
                                      const BodyResonance* resonances, const ReleaseParams* release,
                                      const Mode* modes) {
  if (!context || params.sampleCount == 0) return std::nullopt;
  // The release kernel writes release->sampleCount samples a channel; more would overrun the output.
  if (release && release->sampleCount != params.sampleCount) return std::nullopt;
  if (!followCurrentDevice(*context)) return std::nullopt;
  RenderContext& c = *context;
  const OpenCLApi& cl = *c.device->value.api;

  const size_t n = params.sampleCount;
  StereoBuffer result;
  result.samples.reset(new (std::nothrow) float[2 * n]);
  if (!result.samples) return std::nullopt;
  result.count = static_cast<int32_t>(n);

  cl_int status = CL_SUCCESS;
  // PoCL (3.1, the CPU runtime of Debian 12, also what Wine forwards to) corrupts the reference counts
  // of its built kernel code when renders that have just changed their output buffer run on several
  // threads at once, and aborts. Such renders are rare (a context renders a longer note than ever
  // before), so they run one at a time; every other render runs alongside the rest.
  static std::mutex growing;
  std::unique_lock growingAlone(growing, std::defer_lock);
  if (c.outputCapacity < 2 * n) {
    growingAlone.lock();
    releaseMemory(cl, c.output);
    c.outputCapacity = 0;
    // Read and written by the sample kernels, which add each mode into their runs.
    c.output = cl.createBuffer(c.device->value.context, CL_MEM_READ_WRITE, 2 * n * sizeof(float), nullptr, &status);
    if (!c.output || status != CL_SUCCESS) {
      releaseMemory(cl, c.output);
      return std::nullopt;
    }
    c.outputCapacity = 2 * n;
  }

  // Counts beyond the buffers would send the kernels past them.
  StringParams p = params;
  p.bodyBandCount = std::min<uint32_t>(p.bodyBandCount, kMaxSoundboardLevels);
  p.bodyResonanceCount = std::min<uint32_t>(p.bodyResonanceCount, kMaxBodyResonances);

  bool enqueued = false;
  auto write = [&](cl_mem buffer, size_t bytes, const void* data) {
    if (status != CL_SUCCESS || bytes == 0) return;
    status = cl.enqueueWriteBuffer(c.queue, buffer, CL_FALSE, 0, bytes, data, 0, nullptr, nullptr);
    enqueued = true;
  };
  write(c.params, sizeof p, &p);
  if (bodyLevels) write(c.bodyLevels, 2 * p.bodyBandCount * sizeof(float), bodyLevels);
  if (resonances) write(c.resonances, p.bodyResonanceCount * sizeof(BodyResonance), resonances);
  if (release) write(c.release, sizeof *release, release);
  if (modes) write(c.modes, kModeCapacity * sizeof(Mode), modes);

  auto run = [&](cl_kernel kernel, std::initializer_list<cl_mem> arguments, size_t global, size_t local) {
    cl_uint index = 0;
    for (const cl_mem& argument : arguments) {
      if (status == CL_SUCCESS) status = cl.setKernelArg(kernel, index++, sizeof(cl_mem), &argument);
    }
    if (status != CL_SUCCESS) return;
    status = cl.enqueueNDRangeKernel(c.queue, kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
    enqueued = true;
  };
  if (!modes) {
    run(c.kernels[kComputeModes], {c.params, c.modes, c.bodyLevels, c.forces, c.resonances}, kPartialCount,
        kGroupSize);
    run(c.kernels[kComputeBodyModes], {c.params, c.modes, c.forces, c.resonances},
        roundUp(std::max<uint32_t>(p.bodyResonanceCount, 1), kGroupSize), kGroupSize);
  }
  SampleKernelRange range = c.program.sampleRange(c.device->value.type, c.device->value.computeUnits, p.sampleCount);
  if (release)
    run(c.kernels[kSynthesizeRelease], {c.params, c.modes, c.output, c.resonances, c.release}, range.global,
        range.local);
  else
    run(c.kernels[kSynthesize], {c.params, c.modes, c.output}, range.global, range.local);

  if (status == CL_SUCCESS)
    status = cl.enqueueReadBuffer(c.queue, c.output, CL_TRUE, 0, 2 * n * sizeof(float), result.samples.get(), 0,
                                  nullptr, nullptr);
  if (status != CL_SUCCESS) {
    // Nothing queued may still read the caller's arrays once this returns.
    if (enqueued) cl.finish(c.queue);
    return std::nullopt;
  }
  return result;
}

const OpenCLDevice* renderContextDevice(const RenderContext* context) { return context ? context->device : nullptr; }

size_t renderOutputCapacity(const RenderContext* context) { return context ? context->outputCapacity : 0; }

bool readRenderModes(RenderContext* context, Mode* modes) {
  if (!context || !context->device) return false;
  const OpenCLApi& cl = *context->device->value.api;
  return cl.enqueueReadBuffer(context->queue, context->modes, CL_TRUE, 0, kModeCapacity * sizeof(Mode), modes, 0,
                              nullptr, nullptr) == CL_SUCCESS;
}

}  // namespace rellisk
