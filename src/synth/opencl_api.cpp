#include "synth/opencl_api.h"

#include <mutex>

#include "platform/platform.h"

namespace rellisk {

#ifdef _WIN32
const char* const kOpenCLLibrary = "OpenCL.dll";
#else
const char* const kOpenCLLibrary = "libOpenCL.so.1";
#endif

namespace {

const char* gLibraryName = kOpenCLLibrary;
std::once_flag gLoadOnce;
OpenCLApi gApi{};
bool gLoaded = false;

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(librarySymbol(library, name));
  return function != nullptr;
}

}  // namespace

bool loadOpenCLApi(const char* library, OpenCLApi& api) {
  void* handle = loadLibrary(library);
  if (!handle) return false;
  bool ok = resolve(handle, "clGetPlatformIDs", api.getPlatformIDs) &&
            resolve(handle, "clGetDeviceIDs", api.getDeviceIDs) &&
            resolve(handle, "clGetDeviceInfo", api.getDeviceInfo) &&
            resolve(handle, "clCreateContext", api.createContext) &&
            resolve(handle, "clReleaseContext", api.releaseContext) &&
            resolve(handle, "clCreateProgramWithSource", api.createProgramWithSource) &&
            resolve(handle, "clBuildProgram", api.buildProgram) &&
            resolve(handle, "clGetProgramBuildInfo", api.getProgramBuildInfo) &&
            resolve(handle, "clReleaseProgram", api.releaseProgram) &&
            resolve(handle, "clCreateCommandQueue", api.createCommandQueue) &&
            resolve(handle, "clReleaseCommandQueue", api.releaseCommandQueue) &&
            resolve(handle, "clCreateKernel", api.createKernel) &&
            resolve(handle, "clReleaseKernel", api.releaseKernel) &&
            resolve(handle, "clSetKernelArg", api.setKernelArg) &&
            resolve(handle, "clCreateBuffer", api.createBuffer) &&
            resolve(handle, "clReleaseMemObject", api.releaseMemObject) &&
            resolve(handle, "clEnqueueWriteBuffer", api.enqueueWriteBuffer) &&
            resolve(handle, "clEnqueueReadBuffer", api.enqueueReadBuffer) &&
            resolve(handle, "clEnqueueNDRangeKernel", api.enqueueNDRangeKernel) &&
            resolve(handle, "clFinish", api.finish);
  if (!ok) {
    freeLibrary(handle);
    api = {};
  }
  // A loaded API keeps its library for the life of the process: device records outlive any owner.
  return ok;
}

const OpenCLApi* openCLApi() {
  std::call_once(gLoadOnce, [] { gLoaded = loadOpenCLApi(gLibraryName, gApi); });
  return gLoaded ? &gApi : nullptr;
}

void useOpenCLLibrary(const char* library) { gLibraryName = library; }

}  // namespace rellisk
