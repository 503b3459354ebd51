#pragma once
// The OpenCL 1.2 entry points the kernel host uses, resolved by name at run time from the system's
// ICD loader, so that the program starts (and says that it cannot render) on a machine without any
// OpenCL runtime. Any thread.

#include <CL/cl.h>

namespace rellisk {

struct OpenCLApi {
  decltype(&::clGetPlatformIDs) getPlatformIDs;
  decltype(&::clGetDeviceIDs) getDeviceIDs;
  decltype(&::clGetDeviceInfo) getDeviceInfo;
  decltype(&::clCreateContext) createContext;
  decltype(&::clReleaseContext) releaseContext;
  decltype(&::clCreateProgramWithSource) createProgramWithSource;
  decltype(&::clBuildProgram) buildProgram;
  decltype(&::clGetProgramBuildInfo) getProgramBuildInfo;
  decltype(&::clReleaseProgram) releaseProgram;
  decltype(&::clCreateCommandQueue) createCommandQueue;
  decltype(&::clReleaseCommandQueue) releaseCommandQueue;
  decltype(&::clCreateKernel) createKernel;
  decltype(&::clReleaseKernel) releaseKernel;
  decltype(&::clSetKernelArg) setKernelArg;
  decltype(&::clCreateBuffer) createBuffer;
  decltype(&::clReleaseMemObject) releaseMemObject;
  decltype(&::clEnqueueWriteBuffer) enqueueWriteBuffer;
  decltype(&::clEnqueueReadBuffer) enqueueReadBuffer;
  decltype(&::clEnqueueNDRangeKernel) enqueueNDRangeKernel;
  decltype(&::clFinish) finish;
};

// The loader's file name on this system: OpenCL.dll on Windows, libOpenCL.so.1 elsewhere.
extern const char* const kOpenCLLibrary;

// Loads `library` and resolves every entry point. False, with nothing kept loaded, when the library
// or any entry point is missing.
bool loadOpenCLApi(const char* library, OpenCLApi& api);

// The process's API, loaded once (from kOpenCLLibrary unless useOpenCLLibrary named another) and
// kept for the life of the process; null when it cannot be loaded. The device list runs on it unless
// a test hands the list another table (useOpenCLApi).
const OpenCLApi* openCLApi();
// Names the loader to use instead of kOpenCLLibrary; only effective before the first openCLApi().
void useOpenCLLibrary(const char* library);

}  // namespace rellisk
