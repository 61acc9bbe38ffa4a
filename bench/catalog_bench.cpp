// Reading a large station reply: parse + conversion into the catalogue, beside the bare
// JSON parse of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "catalog/catalog.h"

namespace {

constexpr int kModels = 8000;

// A reply of about 4 MiB (just under the body cap) where every model sets every field.
const std::string& stationReply() {
  static const std::string body = [] {
    static const char* kTypes[] = {"text", "image", "video", "embedding"};
    std::string out = R"({"object":"list","data":[)";
    for (int i = 0; i < kModels; ++i) {
      const std::string n = std::to_string(i);
      if (i) out += ',';
      out += R"({"id":"vendor-)" + n + R"(/model-)" + n + R"(-pre","object":"model",)";
      out += R"("credits":" x0.)" + std::to_string(10 + i % 90) + R"( ","landing_rate":"0.)" +
             std::to_string(100 + i % 900) + R"(","type":")" + kTypes[i % 4] + R"(",)";
      out += R"("supports_tool_call":true,"supports_reasoning":)" +
             std::string(i % 2 ? "true" : "false") +
             R"(,"only_reasoning":false,"reasoning_supported_efforts":["minimal","low","medium","high","xhigh"],)";
      out += R"("reasoning_default_effort":" medium ","supports_images":true,"supports_video":false,)";
      out += R"("context_length":)" + std::to_string(128000 + i) + R"(,"max_allowed_size":)" +
             std::to_string(1000000 + i) + R"(,"max_output_tokens":)" + std::to_string(8192 + i) +
             R"(,"max_out_available":)" + std::to_string(4096 + i) + ",";
      out += R"("video_specs":{"durations":[5,10],"resolutions":["720p","1080p"],"fps":24.5}})";
    }
    out += "]}";
    return out;
  }();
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
