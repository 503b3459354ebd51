// The Windows audio service: the default render endpoint in shared, event-driven mode, converting
// the 44100 Hz float stereo stream to the device's own mix format where it differs.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <propidl.h>

#include <cstring>
#include <new>

#include "devices/audio_backend.h"
#include "model/text.h"

namespace rellisk {
namespace {

// Defined here rather than taken from the SDK's libraries, which not every tool chain ships alike.
const PROPERTYKEY kFriendlyName = {{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const GUID kFloatSubtype = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr REFERENCE_TIME kBufferDuration = 100000;  // 10 ms in 100 ns units

// Of the endpoint notifications only a new default render device for the console role matters. The
// client lives as long as its device object and so counts no references.
class DefaultDeviceWatcher final : public IMMNotificationClient {
 public:
  HANDLE changed = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
      *out = static_cast<IMMNotificationClient*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
    if (flow == eRender && role == eConsole) SetEvent(changed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
};

struct WasapiDevice {
  HANDLE stop = nullptr;    // manual reset
  HANDLE changed = nullptr; // auto reset
  HANDLE buffer = nullptr;  // auto reset, the stream's buffer event
  bool leaveApartment = false;
  IMMDeviceEnumerator* enumerator = nullptr;
  DefaultDeviceWatcher watcher;
  bool watching = false;
  IMMDevice* endpoint = nullptr;
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
};

WasapiDevice& wasapi(void* device) { return *static_cast<WasapiDevice*>(device); }

template <class T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void destroyDevice(void* device) {
  WasapiDevice* d = static_cast<WasapiDevice*>(device);
  for (HANDLE handle : {d->stop, d->changed, d->buffer})
    if (handle) CloseHandle(handle);
  delete d;
}

void* createDevice(void*) {
  auto* d = new (std::nothrow) WasapiDevice;
  if (!d) return nullptr;
  d->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  d->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  d->buffer = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!d->stop || !d->changed || !d->buffer) {
    destroyDevice(d);
    return nullptr;
  }
  d->watcher.changed = d->changed;
  return d;
}

void closeService(void* device) {
  WasapiDevice& d = wasapi(device);
  if (d.watching) d.enumerator->UnregisterEndpointNotificationCallback(&d.watcher);
  d.watching = false;
  release(d.enumerator);
  if (d.leaveApartment) CoUninitialize();
  d.leaveApartment = false;
}

bool openService(void* device) {
  WasapiDevice& d = wasapi(device);
  d.leaveApartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&d.enumerator)))) {
    closeService(device);
    return false;
  }
  d.watching = SUCCEEDED(d.enumerator->RegisterEndpointNotificationCallback(&d.watcher));
  return true;
}

AudioWake waitDevice(void* device, bool forStream, uint32_t milliseconds) {
  WasapiDevice& d = wasapi(device);
  HANDLE handles[] = {d.stop, d.changed, d.buffer};
  DWORD result = WaitForMultipleObjects(forStream ? 3 : 1, handles, FALSE, milliseconds);
  switch (result) {
    case WAIT_OBJECT_0: return AudioWake::stop;
    case WAIT_OBJECT_0 + 1: return AudioWake::deviceChange;
    case WAIT_OBJECT_0 + 2: return AudioWake::buffer;
    default: return AudioWake::timeout;
  }
}

void friendlyName(IMMDevice* endpoint, char* name, size_t size) {
  name[0] = 0;
  IPropertyStore* store = nullptr;
  if (FAILED(endpoint->OpenPropertyStore(STGM_READ, &store))) return;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
    char whole[1024];
    wideToUtf8(value.pwszVal, whole, sizeof whole);
    size_t n = utf8CutLength(whole, size - 1);
    std::memcpy(name, whole, n);
    name[n] = 0;
  }
  PropVariantClear(&value);
  store->Release();
}

bool openEndpoint(void* device, char* name, size_t size) {
  WasapiDevice& d = wasapi(device);
  ResetEvent(d.changed);
  ResetEvent(d.buffer);
  if (FAILED(d.enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &d.endpoint))) {
    d.endpoint = nullptr;
    return false;
  }
  friendlyName(d.endpoint, name, size);
  return true;
}

uint32_t openStream(void* device, uint32_t* bufferFrames) {
  WasapiDevice& d = wasapi(device);
  HRESULT hr = d.endpoint->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&d.client));
  if (FAILED(hr)) {
    d.client = nullptr;
    return uint32_t(hr);
  }
  WAVEFORMATEXTENSIBLE format = {};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = 44100;
  format.Format.wBitsPerSample = 32;
  format.Format.nBlockAlign = 8;
  format.Format.nAvgBytesPerSec = 44100 * 8;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = 32;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = kFloatSubtype;
  DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
  hr = d.client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, &format.Format, nullptr);
  UINT32 frames = 0;
  if (SUCCEEDED(hr)) hr = d.client->GetBufferSize(&frames);
  if (SUCCEEDED(hr)) hr = d.client->SetEventHandle(d.buffer);
  if (SUCCEEDED(hr))
    hr = d.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&d.render));
  if (FAILED(hr)) {
    d.render = nullptr;
    return uint32_t(hr);
  }
  *bufferFrames = frames;
  return 0;
}

void closeEndpoint(void* device) {
  WasapiDevice& d = wasapi(device);
  release(d.render);
  release(d.client);
  release(d.endpoint);
}

const AudioBackend kWasapiBackend = {
    .state = nullptr,
    .create = createDevice,
    .destroy = destroyDevice,
    .requestStop = [](void* device) { SetEvent(wasapi(device).stop); },
    .openService = openService,
    .closeService = closeService,
    .wait = waitDevice,
    .openEndpoint = openEndpoint,
    .openStream = openStream,
    .startStream = [](void* device) { return uint32_t(wasapi(device).client->Start()); },
    .stopStream = [](void* device) { wasapi(device).client->Stop(); },
    .closeEndpoint = closeEndpoint,
    .padding =
        [](void* device, uint32_t* frames) {
          UINT32 padding = 0;
          HRESULT hr = wasapi(device).client->GetCurrentPadding(&padding);
          *frames = padding;
          return uint32_t(hr);
        },
    .getBuffer =
        [](void* device, uint32_t frames, float** interleaved) {
          BYTE* data = nullptr;
          HRESULT hr = wasapi(device).render->GetBuffer(frames, &data);
          *interleaved = reinterpret_cast<float*>(data);
          return uint32_t(hr);
        },
    .releaseBuffer =
        [](void* device, uint32_t frames) { return uint32_t(wasapi(device).render->ReleaseBuffer(frames, 0)); },
};

}  // namespace

const AudioBackend& wasapiAudioBackend() { return kWasapiBackend; }

}  // namespace rellisk
