#include "play/output_chain.h"

#include <algorithm>

namespace rellisk {

void runOutputChain(void* user, float* left, float* right, int32_t n) noexcept {
  auto& chain = *static_cast<OutputChain*>(user);
  if (chain.render) {
    chain.render(chain.renderUser, left, right, n);
  } else {
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
  }
  if (chain.preview) chain.preview(chain.previewUser, left, right, n);
  processEqualizer(chain.equalizer, left, right, n);
  if (RecordingTap* tap = chain.recording; tap && tap->lock.try_lock_shared()) {
    if (tap->sink && tap->record) tap->record(tap->sink, left, right, n);
    tap->lock.unlock_shared();
  }
}

}  // namespace rellisk
