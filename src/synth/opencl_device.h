#pragma once
// The OpenCL devices of the machine, the choice of the current one, and the shared device record
// (context and built kernel program) that render contexts are built on. The list is made once per
// process, on first use, by whichever thread comes first; every function here may be called from
// any thread.

#include <CL/cl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shared.h"
#include "synth/opencl_api.h"

// The kernel program's text (StringSynthesis.cl, embedded at build time), zero-terminated.
extern const char kStringSynthesisSource[];

namespace rellisk {

inline constexpr int kMaxOpenCLDevices = 32;

// Its build options: literals stay single precision.
inline constexpr const char* kStringSynthesisOptions = "-cl-single-precision-constant";

// A device's context and built program. It owns both: going, it releases the program, then the
// context.
struct OpenCLDeviceRecord {
  const OpenCLApi* api = nullptr;  // the table that made it: every call on its objects goes through it
  cl_context context = nullptr;
  cl_device_id device = nullptr;
  cl_program program = nullptr;
  cl_device_type type = 0;
  cl_uint computeUnits = 1;

  OpenCLDeviceRecord() = default;
  OpenCLDeviceRecord(const OpenCLDeviceRecord&) = delete;
  OpenCLDeviceRecord& operator=(const OpenCLDeviceRecord&) = delete;
  ~OpenCLDeviceRecord();
};
// Shared: the device list holds one reference while the device is current, and each render context
// built on it one more (addReference, dropReference).
using OpenCLDevice = Shared<OpenCLDeviceRecord>;

// The current device's record with a reference for the caller, or null when there is none.
OpenCLDevice* acquireCurrentDevice();

// Runs the one-time initialisation if it has not run; true when a current device exists, else the
// reason goes to `message`.
bool ensureOpenCL(std::string* message);
int openCLDeviceCount();
// Empty for an index out of range.
std::string openCLDeviceLabel(int index);
int currentOpenCLDevice();  // -1 when there is none
std::string currentOpenCLLabel();
// Makes device `index` current. On failure the current device stays as it was.
bool selectOpenCLDevice(int index, std::string* message);
// Makes the first device of that label that works current, as the settings name the user's choice;
// an empty label, one no device has, or devices that fail leave the current one.
void selectOpenCLDeviceLabelled(std::string_view label);

// Tests: drops the device list and starts it afresh on `api` (null: the system's loader), so that the
// next call enumerates and builds through that table. The table must outlive every device record and
// render context made on it. Only while no other thread uses OpenCL.
void useOpenCLApi(const OpenCLApi* api);

// "name (kind)": the name without surrounding spaces (at most 199 bytes), the kind "GPU", "CPU" or
// "accelerator".
std::string openCLDeviceLabelText(std::string_view name, cl_device_type type);
// The order of the device list over the devices the platforms report, given in platform order by
// their types: GPUs first, then the rest, each in the order reported; at most kMaxOpenCLDevices.
std::vector<int> openCLDeviceOrder(const std::vector<cl_device_type>& types);

}  // namespace rellisk
