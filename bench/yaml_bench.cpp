// The YAML reader and writer against libyaml's event parse of the same bytes (the
// reference: a C scanner and parser with no tree, no comments kept), and JSON reading
// of the station's catalogue with nlohmann's parser.
//
// Fixture: a megabyte configuration in the shape the YAML clients keep (Hermes,
// MiniMax Code, Trae): head and line comments, blank lines, a mapping of providers each
// with a list of model entries, quoted and plain scalars, a flow sequence per entry.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <cstdint>
#include <string>

#include "formats/json.h"
#include "formats/yaml.h"

namespace {

std::string megabyteOfYAML() {
  std::string t = "# model providers, kept by hand\nmodel:\n  default: gpt-5\n  provider: custom\n\nproviders:\n";
  for (int p = 0; t.size() < (1u << 20); ++p) {
    t += "  # provider " + std::to_string(p) + "\n";
    t += "  station-" + std::to_string(p) + ":\n";
    t += "    base_url: \"https://relay" + std::to_string(p) + ".example.com/v1\"\n";
    t += "    api_key: 'sk-" + std::to_string(1000000 + p) + "'  # the key\n";
    t += "    models:\n";
    for (int m = 0; m < 40; ++m) {
      t += "      - id: model-" + std::to_string(m) + "-channel-" + std::to_string(p) + "\n";
      t += "        context_length: " + std::to_string(128000 + m) + "\n";
      t += "        tags: [chat, tools, \"v" + std::to_string(m) + "\"]\n";
    }
    t += "\n";
  }
  return t;
}

const std::string& yamlText() {
  static const std::string text = megabyteOfYAML();
  return text;
}

void BM_YamlReadOurs(benchmark::State& state) {
  const std::string& text = yamlText();
  for (auto _ : state) {
    auto doc = orvel::parseYAML(text);
    if (!doc) {
      state.SkipWithError(doc.errorText().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_YamlReadOurs)->Unit(benchmark::kMillisecond);

void BM_YamlWriteOurs(benchmark::State& state) {
  const std::string& text = yamlText();
  auto doc = orvel::parseYAML(text);
  if (!doc) {
    state.SkipWithError(doc.errorText().c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = orvel::renderYAML(**doc);
    bytes = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_YamlWriteOurs)->Unit(benchmark::kMillisecond);

// libyaml: every event of the stream, nothing kept.
void BM_YamlReadLibyamlEvents(benchmark::State& state) {
  const std::string& text = yamlText();
  for (auto _ : state) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::size_t events = 0;
    for (bool done = false; !done;) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser, &event)) {
        state.SkipWithError("libyaml refused the text");
        yaml_parser_delete(&parser);
        return;
      }
      done = event.type == YAML_STREAM_END_EVENT;
      ++events;
      yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_YamlReadLibyamlEvents)->Unit(benchmark::kMillisecond);

// The station's catalogue as /v1/models sends it: 1,000 models with their fields.
std::string catalogueText() {
  orvel::Json data = orvel::Json::array();
  for (int i = 0; i < 1000; ++i)
    data.push_back({{"id", "model-" + std::to_string(i) + "-channel"},
                    {"object", "model"},
                    {"type", i % 10 ? "text" : "image"},
                    {"context_length", 128000 + i},
                    {"max_output_tokens", 8192},
                    {"supports_tool_call", true},
                    {"supports_images", i % 3 == 0},
                    {"reasoning_efforts", {"low", "medium", "high"}},
                    {"credits", " x1." + std::to_string(i % 10) + " "}});
  return orvel::Json{{"object", "list"}, {"data", data}}.dump();
}

void BM_JsonReadNlohmann(benchmark::State& state) {
  const std::string text = catalogueText();
  for (auto _ : state) {
    auto doc = orvel::parseJSON(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonReadNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
