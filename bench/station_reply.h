// A generated station reply where every model sets every catalogue field, plus keys the
// program ignores; shared by the catalogue and JSON reader benchmarks.
#pragma once

#include <string>

namespace orvel_bench {

inline std::string stationReply(int models) {
  static const char* kTypes[] = {"text", "image", "video", "embedding"};
  std::string out = R"({"object":"list","data":[)";
  for (int i = 0; i < models; ++i) {
    const std::string n = std::to_string(i);
    if (i) out += ',';
    out += R"({"id":"vendor-)" + n + R"(/model-)" + n + R"(-pre","object":"model",)";
    out += R"("credits":" x0.)" + std::to_string(10 + i % 90) + R"( ","landing_rate":"0.)" +
           std::to_string(100 + i % 900) + R"(","type":")" + kTypes[i % 4] + R"(",)";
    out += R"("supports_tool_call":true,"supports_reasoning":)" + std::string(i % 2 ? "true" : "false") +
           R"(,"only_reasoning":false,"reasoning_supported_efforts":["minimal","low","medium","high","xhigh"],)";
    out += R"("reasoning_default_effort":" medium ","supports_images":true,"supports_video":false,)";
    out += R"("context_length":)" + std::to_string(128000 + i) + R"(,"max_allowed_size":)" +
           std::to_string(1000000 + i) + R"(,"max_output_tokens":)" + std::to_string(8192 + i) +
           R"(,"max_out_available":)" + std::to_string(4096 + i) + ",";
    out += R"("video_specs":{"durations":[5,10],"resolutions":["720p","1080p"],"fps":24.5}})";
  }
  out += "]}";
  return out;
}

}  // namespace orvel_bench
