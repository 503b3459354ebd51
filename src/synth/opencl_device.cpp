#include "synth/opencl_device.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "model/text.h"
#include "platform/platform.h"
#include "synth/opencl_api.h"

namespace rellisk {

namespace {

constexpr const char* kNoDeviceMessage =
    "No OpenCL device was found. Install your graphics driver's OpenCL support, or Intel's OpenCL runtime "
    "for CPUs.";
constexpr size_t kLabelLimit = 255;
constexpr size_t kNameLimit = 199;
constexpr size_t kErrorLimit = 2047;
constexpr size_t kBuildLogLimit = 1535;

std::string cut(std::string_view text, size_t limit) { return std::string(text.substr(0, utf8CutLength(text, limit))); }

struct DeviceEntry {
  cl_device_id device = nullptr;
  cl_device_type type = 0;
  std::string label;
};

struct DeviceList {
  const OpenCLApi* api = nullptr;  // the table in use; null until initialised on the loader's
  DeviceEntry entries[kMaxOpenCLDevices];
  int count = 0;
  std::once_flag initialised;
  std::mutex selecting;  // one selection at a time, so that two never build for the same slot
  std::shared_mutex lock;  // over current, record, label and error
  int current = -1;
  OpenCLDevice* record = nullptr;
  std::string label;
  std::string error;
};

// Lives for the process (tests aside, which start it afresh); never destroyed at exit, so that render
// contexts released then still find it whole.
DeviceList*& listSlot() {
  static DeviceList* list = new DeviceList;
  return list;
}

DeviceList& deviceList() { return *listSlot(); }

std::string deviceName(const OpenCLApi& cl, cl_device_id device) {
  size_t size = 0;
  if (cl.getDeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  std::string name(size, '\0');
  if (cl.getDeviceInfo(device, CL_DEVICE_NAME, size, name.data(), nullptr) != CL_SUCCESS) return {};
  name.resize(name.find('\0') == std::string::npos ? size : name.find('\0'));
  return name;
}

void enumerate(const OpenCLApi& cl, DeviceList& list) {
  cl_platform_id platforms[16];
  cl_uint platformCount = 0;
  if (cl.getPlatformIDs(16, platforms, &platformCount) != CL_SUCCESS) return;
  std::vector<cl_device_id> devices;
  std::vector<cl_device_type> types;
  for (cl_uint p = 0; p < std::min<cl_uint>(platformCount, 16); ++p) {
    cl_device_id ids[kMaxOpenCLDevices];
    cl_uint idCount = 0;
    if (cl.getDeviceIDs(platforms[p], CL_DEVICE_TYPE_ALL, kMaxOpenCLDevices, ids, &idCount) != CL_SUCCESS) continue;
    for (cl_uint d = 0; d < std::min<cl_uint>(idCount, kMaxOpenCLDevices); ++d) {
      cl_device_type type = 0;
      if (cl.getDeviceInfo(ids[d], CL_DEVICE_TYPE, sizeof type, &type, nullptr) != CL_SUCCESS) continue;
      devices.push_back(ids[d]);
      types.push_back(type);
    }
  }
  for (int index : openCLDeviceOrder(types)) {
    DeviceEntry& entry = list.entries[list.count++];
    entry.device = devices[index];
    entry.type = types[index];
    entry.label = openCLDeviceLabelText(deviceName(cl, entry.device), entry.type);
  }
}

std::string buildLog(const OpenCLApi& cl, cl_program program, cl_device_id device) {
  size_t size = 0;
  if (!program || cl.getProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS ||
      size == 0)
    return {};
  std::string log(size, '\0');
  if (cl.getProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) != CL_SUCCESS)
    return {};
  log.resize(log.find('\0') == std::string::npos ? size : log.find('\0'));
  return cut(log, kBuildLogLimit);
}

// A record for `entry` with its context and built program, or null with the reason in `error`.
OpenCLDevice* buildDeviceRecord(const OpenCLApi& cl, const DeviceEntry& entry, std::string& error) {
  OpenCLDevice* shared = makeShared<OpenCLDeviceRecord>();
  if (!shared) {
    error = cut("OpenCL could not make a context on " + entry.label + " (" + std::to_string(CL_OUT_OF_HOST_MEMORY) + ").",
                kErrorLimit);
    return nullptr;
  }
  // From here on the record releases whatever it holds when a step fails.
  OpenCLDeviceRecord& record = shared->value;
  record.api = &cl;
  record.device = entry.device;
  record.type = entry.type;
  cl_int status = CL_SUCCESS;
  record.context = cl.createContext(nullptr, 1, &entry.device, nullptr, nullptr, &status);
  if (!record.context || status != CL_SUCCESS) {
    error = cut("OpenCL could not make a context on " + entry.label + " (" + std::to_string(status) + ").", kErrorLimit);
    dropReference(shared);
    return nullptr;
  }
  const char* source = kStringSynthesisSource;
  record.program = cl.createProgramWithSource(record.context, 1, &source, nullptr, &status);
  if (record.program && status == CL_SUCCESS)
    status = cl.buildProgram(record.program, 1, &entry.device, kStringSynthesisOptions, nullptr, nullptr);
  if (!record.program || status != CL_SUCCESS) {
    if (status == CL_SUCCESS) status = CL_OUT_OF_HOST_MEMORY;
    std::string text = "The string synthesis kernels did not build on " + entry.label + " (" + std::to_string(status) +
                       "):\n" + buildLog(cl, record.program, entry.device);
    error = cut(text, kErrorLimit);
    debuggerOutput(text + "\n");
    std::fprintf(stderr, "%s\n", text.c_str());
    dropReference(shared);
    return nullptr;
  }
  cl_uint units = 0;
  if (cl.getDeviceInfo(entry.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr) == CL_SUCCESS &&
      units > 0)
    record.computeUnits = units;
  return shared;
}

// Makes `record` current for entry `index` and drops the list's reference to the previous one.
void makeCurrent(DeviceList& list, int index, OpenCLDevice* record) {
  OpenCLDevice* previous = nullptr;
  {
    std::unique_lock guard(list.lock);
    previous = list.record;
    list.current = index;
    list.record = record;
    list.label = list.entries[index].label;
    list.error.clear();
  }
  dropReference(previous);
}

void initialise(DeviceList& list) {
  if (!list.api) list.api = openCLApi();
  const OpenCLApi* cl = list.api;
  if (cl) enumerate(*cl, list);
  if (list.count == 0) {
    list.error = kNoDeviceMessage;
    return;
  }
  std::string error;
  for (int i = 0; i < list.count; ++i) {
    if (OpenCLDevice* record = buildDeviceRecord(*cl, list.entries[i], error)) {
      makeCurrent(list, i, record);
      return;
    }
  }
  std::unique_lock guard(list.lock);
  list.error = error;
}

DeviceList& initialisedList() {
  DeviceList& list = deviceList();
  std::call_once(list.initialised, [&list] { initialise(list); });
  return list;
}

}  // namespace

OpenCLDeviceRecord::~OpenCLDeviceRecord() {
  if (program) api->releaseProgram(program);
  if (context) api->releaseContext(context);
}

OpenCLDevice* acquireCurrentDevice() {
  DeviceList& list = initialisedList();
  std::shared_lock guard(list.lock);
  addReference(list.record);
  return list.record;
}

bool ensureOpenCL(std::string* message) {
  DeviceList& list = initialisedList();
  std::shared_lock guard(list.lock);
  if (list.record) return true;
  if (message) *message = list.error;
  return false;
}

int openCLDeviceCount() { return initialisedList().count; }

std::string openCLDeviceLabel(int index) {
  DeviceList& list = initialisedList();
  return index >= 0 && index < list.count ? list.entries[index].label : std::string();
}

int currentOpenCLDevice() {
  DeviceList& list = initialisedList();
  std::shared_lock guard(list.lock);
  return list.current;
}

std::string currentOpenCLLabel() {
  DeviceList& list = initialisedList();
  std::shared_lock guard(list.lock);
  return list.label;
}

void selectOpenCLDeviceLabelled(std::string_view label) {
  for (int i = 0; !label.empty() && i < openCLDeviceCount(); ++i)
    if (openCLDeviceLabel(i) == label && selectOpenCLDevice(i, nullptr)) return;
}

bool selectOpenCLDevice(int index, std::string* message) {
  DeviceList& list = initialisedList();
  if (index < 0 || index >= list.count) {
    if (message) *message = "There is no such OpenCL device.";
    return false;
  }
  std::lock_guard selection(list.selecting);
  if (currentOpenCLDevice() == index) return true;
  std::string error;
  OpenCLDevice* record = buildDeviceRecord(*list.api, list.entries[index], error);
  if (!record) {
    if (message) *message = error;
    return false;
  }
  makeCurrent(list, index, record);
  return true;
}

void useOpenCLApi(const OpenCLApi* api) {
  auto* fresh = new DeviceList;
  fresh->api = api;
  DeviceList* old = std::exchange(listSlot(), fresh);
  // Render contexts still on the old list's device keep it alive through their own reference.
  dropReference(old->record);
  delete old;
}

std::string openCLDeviceLabelText(std::string_view name, cl_device_type type) {
  name = name.substr(0, utf8CutLength(name, kNameLimit));
  size_t first = name.find_first_not_of(' ');
  name = first == std::string_view::npos ? std::string_view() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  const char* kind = (type & CL_DEVICE_TYPE_GPU) ? "GPU" : (type & CL_DEVICE_TYPE_CPU) ? "CPU" : "accelerator";
  return cut(std::string(name) + " (" + kind + ")", kLabelLimit);
}

std::vector<int> openCLDeviceOrder(const std::vector<cl_device_type>& types) {
  std::vector<int> order;
  for (bool gpus : {true, false}) {
    for (size_t i = 0; i < types.size() && order.size() < kMaxOpenCLDevices; ++i) {
      if (((types[i] & CL_DEVICE_TYPE_GPU) != 0) == gpus) order.push_back(static_cast<int>(i));
    }
  }
  return order;
}

}  // namespace rellisk
