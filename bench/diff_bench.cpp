// The preview's diff of a large configuration file: one changed line in a megabyte (the
// usual write), two unrelated megabyte texts (the worst case the preview can meet), and
// masking the key in a megabyte of diff.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "formats/diff.h"

namespace {

std::string megabyteOf(const char* word) {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) text += std::string(word) + " " + std::to_string(i) + " of a large file\n";
  return text;
}

void BM_DiffOneLineInAMegabyte(benchmark::State& state) {
  const std::string before = megabyteOf("line");
  std::string after = before;
  after.replace(after.find("line 5000 "), 9, "LINE 5000");
  for (auto _ : state) benchmark::DoNotOptimize(orvel::unifiedDiff(before, after, "old", "new"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(before.size()));
}
BENCHMARK(BM_DiffOneLineInAMegabyte)->Unit(benchmark::kMillisecond);

void BM_DiffTwoUnrelatedMegabytes(benchmark::State& state) {
  const std::string before = megabyteOf("line"), after = megabyteOf("other");
  for (auto _ : state) benchmark::DoNotOptimize(orvel::unifiedDiff(before, after, "old", "new"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(before.size() + after.size()));
}
BENCHMARK(BM_DiffTwoUnrelatedMegabytes)->Unit(benchmark::kMillisecond);

void BM_MaskKeyInAMegabyte(benchmark::State& state) {
  const std::string key = "sk-0123456789abcdef0123456789abcdef";
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += i % 50 ? "+  \"model\": \"m" + std::to_string(i) + "\",\n" : "+  \"api_key\": \"" + key + "\",\n";
  for (auto _ : state) benchmark::DoNotOptimize(orvel::maskSecret(text, key));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MaskKeyInAMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
