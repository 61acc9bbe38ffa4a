// Reading a large station reply: parse + conversion into the catalogue, beside the bare
// JSON parse of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "catalog/catalog.h"
#include "station_reply.h"

namespace {

constexpr int kModels = 8000;

// A reply of about 4 MiB (just under the body cap) where every model sets every field.
const std::string& stationReply() {
  static const std::string body = orvel_bench::stationReply(kModels);
  return body;
}

void BM_NlohmannParseOnly(benchmark::State& state) {
  const std::string& body = stationReply();
  for (auto _ : state) {
    orvel::Json j = orvel::Json::parse(body);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * body.size());
  state.counters["models"] = kModels;
}

void BM_ParseModelList(benchmark::State& state) {
  const std::string& body = stationReply();
  for (auto _ : state) {
    auto list = orvel::parseModelList(body);
    if (!list || list->size() != kModels) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * body.size());
  state.counters["bytes"] = static_cast<double>(body.size());
}

BENCHMARK(BM_NlohmannParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseModelList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
