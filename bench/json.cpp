// The JSON reader against nlohmann::json on the same bytes, in the same run: parse speed in MB/s and
// the memory a parsed tree holds per JSON value (and the most the parse had at once), counted by the
// replaced global operator new and delete below. Two inputs: the shipped presets repeated into one
// large array (what real documents look like) and a large array of small numbers (the worst case for
// bytes per value).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench_main.h"
#include "model/json.h"

namespace {

// Every allocation carries its size in front, so that unsized deletes count too. The benchmarks run on
// one thread.
size_t liveBytes = 0;
size_t peakBytes = 0;
constexpr size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  liveBytes += size;
  if (liveBytes > peakBytes) peakBytes = liveBytes;
  return block + kHeader;
}

void countedFree(void* pointer) {
  if (!pointer) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  liveBytes -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

using namespace rellisk;

struct Input {
  std::string bytes;
  size_t values = 0;  // every value of the tree, containers included; keys are not values
};

size_t countValues(const nlohmann::json& value) {
  size_t count = 1;
  if (value.is_structured())
    for (const nlohmann::json& child : value) count += countValues(child);
  return count;
}

Input finish(std::string bytes) {
  Input input{std::move(bytes), 0};
  input.values = countValues(nlohmann::json::parse(input.bytes));
  return input;
}

// The shipped presets, each repeated, into one array of about 8 MB.
const Input& documentInput() {
  static const Input input = [] {
    std::vector<std::string> presets;
    for (const auto& entry : std::filesystem::directory_iterator(RELLISK_PRESET_FOLDER)) {
      if (entry.path().extension() != ".voicing") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      presets.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string bytes = "[";
    for (size_t i = 0; !presets.empty() && bytes.size() < (8u << 20); ++i) {
      if (i > 0) bytes += ",\n";
      bytes += presets[i % presets.size()];
    }
    bytes += "]";
    return finish(std::move(bytes));
  }();
  return input;
}

// One million numbers from 0 to 99, as a curve or a level table would hold them.
const Input& numbersInput() {
  static const Input input = [] {
    std::string bytes = "[";
    for (int i = 0; i < 1000000; ++i) {
      if (i > 0) bytes += ',';
      bytes += std::to_string(i * 37 % 100);
    }
    bytes += "]";
    return finish(std::move(bytes));
  }();
  return input;
}

JsonPtr parseOurs(const std::string& bytes) { return jsonParse(bytes, nullptr); }
nlohmann::json parseReference(const std::string& bytes) { return nlohmann::json::parse(bytes); }

template <auto parse>
void measureParse(benchmark::State& state, const Input& input) {
  if (input.values == 0) {
    state.SkipWithError("no input");
    return;
  }
  {
    const size_t before = liveBytes;
    peakBytes = liveBytes;
    auto tree = parse(input.bytes);
    state.counters["heldBytesPerValue"] = static_cast<double>(liveBytes - before) / static_cast<double>(input.values);
    state.counters["peakBytesPerValue"] = static_cast<double>(peakBytes - before) / static_cast<double>(input.values);
  }
  for (auto _ : state) {
    auto tree = parse(input.bytes);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.bytes.size()));
}

void BM_OursDocument(benchmark::State& state) { measureParse<parseOurs>(state, documentInput()); }
void BM_ReferenceDocument(benchmark::State& state) { measureParse<parseReference>(state, documentInput()); }
void BM_OursNumbers(benchmark::State& state) { measureParse<parseOurs>(state, numbersInput()); }
void BM_ReferenceNumbers(benchmark::State& state) { measureParse<parseReference>(state, numbersInput()); }
BENCHMARK(BM_OursDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return rellisk::runBenchmarks(argc, argv, [](const rellisk::BenchFigures& figures) {
    const auto line = [&](const char* what, const Input& input, const std::string& ours, const std::string& reference) {
      if (!figures.counters.count(ours) || !figures.counters.count(reference)) return;
      const auto figure = [&](const std::string& name, const char* counter) {
        return static_cast<double>(figures.counters.at(name).at(counter));
      };
      const double oursSpeed = figure(ours, "bytes_per_second") / 1e6;
      const double referenceSpeed = figure(reference, "bytes_per_second") / 1e6;
      std::printf("%s (%.1f MB, %zu values): ours %.0f MB/s, nlohmann %.0f MB/s, ours / nlohmann = %.2f\n", what,
                  static_cast<double>(input.bytes.size()) / 1e6, input.values, oursSpeed, referenceSpeed,
                  oursSpeed / referenceSpeed);
      for (const char* counter : {"heldBytesPerValue", "peakBytesPerValue"}) {
        std::printf("  %s: ours %.1f, nlohmann %.1f, ours / nlohmann = %.2f\n", counter, figure(ours, counter),
                    figure(reference, counter), figure(ours, counter) / figure(reference, counter));
      }
    };
    line("presets in one array", documentInput(), "BM_OursDocument", "BM_ReferenceDocument");
    line("array of small numbers", numbersInput(), "BM_OursNumbers", "BM_ReferenceNumbers");
  });
}
