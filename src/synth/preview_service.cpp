#include "synth/preview_service.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "synth/render_context.h"

namespace rellisk {

struct PreviewService {
  PreviewDeliver deliver = nullptr;
  void* value = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<PreviewRequest> requests;  // under the lock
  bool stop = false;                    // under the lock
  RenderContextPtr context;             // the worker's; made on its first request
  std::thread worker;
};

namespace {

PreviewResult makeResult(RenderContext* context, const PreviewRequest& request) {
  auto render = [&](double force) {
    return renderForLoudness(context, request.string, force, request.duration, request.ramp, request.soundboard);
  };
  PreviewResult result;
  result.level = request.level;
  if (!request.level) {
    result.render = render(request.string.force);
    return result;
  }
  double loudness = request.loudness;
  if (!request.loudnessKnown) {
    result.render = render(request.string.force);
    loudness = loudnessOrTarget(result.render);
  }
  // The result keeps the render of the force measured last, which is the force the search returns.
  result.force = levelForce(request.string.force, loudness, [&](double force) {
    result.render.reset();
    result.render = render(force);
    return loudnessOrTarget(result.render);
  });
  return result;
}

void work(PreviewService& service) {
  for (;;) {
    PreviewRequest request;
    {
      std::unique_lock<std::mutex> guard(service.lock);
      service.wake.wait(guard, [&] { return service.stop || !service.requests.empty(); });
      if (service.stop) return;  // what is still queued is freed with the service
      request = std::move(service.requests.front());
      service.requests.pop_front();
    }
    if (!service.context) service.context.reset(createRenderContext());
    service.deliver(service.value, makeResult(service.context.get(), request));
  }
}

}  // namespace

PreviewService* createPreviewService(PreviewDeliver deliver, void* value) {
  auto* service = new (std::nothrow) PreviewService;
  if (!service) return nullptr;
  service->deliver = deliver;
  service->value = value;
  try {
    service->worker = std::thread(work, std::ref(*service));
  } catch (const std::system_error&) {
    delete service;
    return nullptr;
  }
  return service;
}

void destroyPreviewService(PreviewService* service) {
  if (!service) return;
  {
    std::lock_guard<std::mutex> guard(service->lock);
    service->stop = true;
  }
  service->wake.notify_one();
  service->worker.join();
  delete service;  // the render context and any queued requests with it
}

bool postPreviewRequest(PreviewService* service, const PreviewRequest& request) {
  try {
    std::lock_guard<std::mutex> guard(service->lock);
    service->requests.push_back(request);
  } catch (const std::bad_alloc&) {
    return false;
  }
  service->wake.notify_one();
  return true;
}

}  // namespace rellisk
