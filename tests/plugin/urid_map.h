/*
 * Numbers URIs in the order they are first seen, and repeats get the same number. The C callback
 * passes its handle back to the method, whose lock admits several threads.
 */
#pragma once
// The URID mapping a host gives the plug-in, and the plug-in's URI.

#include <lv2/urid/urid.h>

#include <mutex>
#include <string>
#include <vector>

namespace rellisk::test {

inline constexpr const char* kPluginUri = "urn:rellisk:harpsichord";
inline constexpr double kRate = 44100;

class UridMap {
 public:
  LV2_URID map(const char* uri) {
    std::lock_guard hold(lock_);
    for (size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.push_back(uri);
    // The first URI gets 1, leaving 0 free, which LV2 reserves for failure.
    return static_cast<LV2_URID>(uris_.size());
  }
  LV2_URID_Map feature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); }};

 private:
  std::mutex lock_;
  std::vector<std::string> uris_;
};

}  // namespace rellisk::test
