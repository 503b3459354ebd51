#include <windows.h>

#include <bit>

#include "platform/processors.h"

namespace rellisk {

int availableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return std::popcount(static_cast<unsigned long long>(process));
}

}  // namespace rellisk
