// JSON reading with nlohmann (what the program uses) beside simdjson and RapidJSON on the
// same bytes in the same run, and the program's JSON rendering.
//
// Inputs: the station's catalogue (1,000 models, and the large 8,000-model reply), and a
// client file of about 300 KB (a provider with 1,000 model entries, rendered by the
// program as the writers render it). Each input is read for validation only and for a
// tree:
//   nlohmann: accept (validation), parse (tree), parseJSON (the program's reader: tree,
//             nesting limit, error text without the input);
//   parseModelList: the catalogue as the program reads it (RapidJSON's tokenizer into
//             the catalogue, see src/catalog/model_list.cpp);
//   simdjson: DOM parse (validates, UTF-8 included, builds its tape), on-demand walk of
//             every value (no check of trailing text: this version has none); the input
//             is copied into a padded buffer outside the timing;
//   RapidJSON: Reader with no handler work (validation, UTF-8 checked), Document parse,
//             and its Reader building the program's nlohmann tree (what a faster reader
//             must still give the readers of the write path).
// simdjson is linked into this benchmark only: it is not built for Windows here. This file
// is compiled for AVX2 (so it runs only on a processor that has it) so that simdjson's
// on-demand parser, chosen when compiling unlike its DOM parser, uses its fast kernel
// rather than its portable one.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "formats/json.h"
#include "station_reply.h"

namespace {

using orvel::Json;

// A provider with 1,000 model entries, in the shape the JSON writers give a client file.
std::string clientFile() {
  Json models = Json::object();
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "vendor-" + std::to_string(i % 37) + "/model-" + std::to_string(i) + "-chat";
    Json e = {{"name", id + " (中转站)"},
              {"reasoning", i % 3 == 0},
              {"limit", {{"context", 128000 + i}, {"output", 8192 + i}}},
              {"modalities", {{"input", i % 2 ? Json::array({"text", "image"}) : Json::array({"text"})}}}};
    models[id] = std::move(e);
  }
  Json root = {{"$schema", "https://example.com/config.json"},
               {"model", "station/vendor-0/model-0-chat"},
               {"provider",
                {{"station",
                  {{"npm", "@ai-sdk/openai-compatible"},
                   {"name", "中转站"},
                   {"options", {{"baseURL", "https://relay.example.com/v1"}, {"apiKey", "{env:STATION_KEY}"}}},
                   {"models", models}}}}}};
  return orvel::renderJSON(root);
}

const std::string& input(int which) {
  static const std::string catalogue1k = orvel_bench::stationReply(1000);
  static const std::string catalogue8k = orvel_bench::stationReply(8000);
  static const std::string client = clientFile();
  switch (which) {
    case 0: return catalogue1k;
    case 1: return catalogue8k;
    default: return client;
  }
}

void label(benchmark::State& state, const std::string& text) {
  static const char* names[] = {"catalogue 1k", "catalogue 8k", "client file"};
  state.SetLabel(std::string(names[state.range(0)]) + ", " + std::to_string(text.size()) + " B");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_NlohmannAccept(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bool ok = Json::accept(text);
    if (!ok) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(ok);
  }
  label(state, text);
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Json j = Json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  label(state, text);
}

void BM_OrvelParseJSON(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto j = orvel::parseJSON(text);
    if (!j) state.SkipWithError(j.errorText().c_str());
    benchmark::DoNotOptimize(j);
  }
  label(state, text);
}

void BM_OrvelParseModelList(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto list = orvel::parseModelList(text);
    if (!list) state.SkipWithError(list.errorText().c_str());
    benchmark::DoNotOptimize(list);
  }
  label(state, text);
}

void BM_SimdjsonDom(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  simdjson::padded_string padded(text);
  simdjson::dom::parser parser;  // reused, as a program would keep it
  for (auto _ : state) {
    simdjson::dom::element doc;
    auto error = parser.parse(padded).get(doc);
    if (error) state.SkipWithError(simdjson::error_message(error));
    benchmark::DoNotOptimize(doc);
  }
  label(state, text);
}

// Visits every value: on-demand checks only what it walks.
simdjson::error_code walk(simdjson::ondemand::value value, std::size_t& count) {
  simdjson::ondemand::json_type type;
  if (auto error = value.type().get(type)) return error;
  ++count;
  switch (type) {
    case simdjson::ondemand::json_type::object: {
      simdjson::ondemand::object object;
      if (auto error = value.get_object().get(object)) return error;
      for (auto field : object) {
        std::string_view key;
        if (auto error = field.unescaped_key().get(key)) return error;
        if (auto error = walk(field.value(), count)) return error;
      }
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::array: {
      simdjson::ondemand::array array;
      if (auto error = value.get_array().get(array)) return error;
      for (auto element : array) {
        simdjson::ondemand::value v;
        if (auto error = element.get(v)) return error;
        if (auto error = walk(v, count)) return error;
      }
      return simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::string: {
      std::string_view s;
      return value.get_string().get(s);
    }
    case simdjson::ondemand::json_type::number: {
      simdjson::ondemand::number n;
      return value.get_number().get(n);
    }
    case simdjson::ondemand::json_type::boolean: {
      bool b;
      return value.get_bool().get(b);
    }
    case simdjson::ondemand::json_type::null: {
      bool null;
      return value.is_null().get(null);
    }
  }
  return simdjson::SUCCESS;
}

void BM_SimdjsonOnDemandWalk(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::size_t count = 0;
    simdjson::ondemand::document doc;
    simdjson::error_code error = parser.iterate(padded).get(doc);
    simdjson::ondemand::value root;
    if (!error) error = doc.get_value().get(root);
    if (!error) error = walk(root, count);
    if (error) state.SkipWithError(simdjson::error_message(error));
    benchmark::DoNotOptimize(count);
  }
  label(state, text);
}

constexpr unsigned kRapidFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

void BM_RapidjsonReader(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::ParseResult ok = reader.Parse<kRapidFlags | rapidjson::kParseIterativeFlag>(stream, handler);
    if (!ok) state.SkipWithError(rapidjson::GetParseError_En(ok.Code()));
    benchmark::DoNotOptimize(ok);
  }
  label(state, text);
}

void BM_RapidjsonDocument(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse<kRapidFlags | rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (doc.HasParseError()) state.SkipWithError(rapidjson::GetParseError_En(doc.GetParseError()));
    benchmark::DoNotOptimize(doc);
  }
  label(state, text);
}

// RapidJSON's tokenizer feeding an nlohmann tree: the cost the write path would still pay.
struct ToNlohmann : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ToNlohmann> {
  Json root;
  std::vector<Json*> stack;
  std::string key;

  bool put(Json&& v) {
    if (stack.empty()) {
      root = std::move(v);
      if (root.is_structured()) stack.push_back(&root);
      return true;
    }
    Json& top = *stack.back();
    Json* slot = top.is_array() ? &top.emplace_back() : &top[key];
    *slot = std::move(v);
    if (slot->is_structured()) stack.push_back(slot);
    return true;
  }
  bool Null() { return put(Json()); }
  bool Bool(bool b) { return put(Json(b)); }
  bool Int(int i) { return put(Json(static_cast<std::int64_t>(i))); }
  bool Uint(unsigned u) { return put(Json(static_cast<std::uint64_t>(u))); }
  bool Int64(std::int64_t i) { return put(Json(i)); }
  bool Uint64(std::uint64_t u) { return put(Json(u)); }
  bool Double(double d) { return put(Json(d)); }
  bool String(const char* s, rapidjson::SizeType n, bool) { return put(Json(std::string(s, n))); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    key.assign(s, n);
    return true;
  }
  bool StartObject() { return put(Json::object()); }
  bool EndObject(rapidjson::SizeType) {
    stack.pop_back();
    return true;
  }
  bool StartArray() { return put(Json::array()); }
  bool EndArray(rapidjson::SizeType) {
    stack.pop_back();
    return true;
  }
};

void BM_RapidjsonToNlohmann(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Reader reader;
    ToNlohmann handler;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::ParseResult ok = reader.Parse<kRapidFlags | rapidjson::kParseIterativeFlag>(stream, handler);
    if (!ok) state.SkipWithError(rapidjson::GetParseError_En(ok.Code()));
    benchmark::DoNotOptimize(handler.root);
  }
  label(state, text);
}

void BM_OrvelRenderJSON(benchmark::State& state) {
  const std::string& text = input(static_cast<int>(state.range(0)));
  const Json tree = Json::parse(text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = orvel::renderJSON(tree);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

#define INPUTS(b) BENCHMARK(b)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
INPUTS(BM_NlohmannAccept);
INPUTS(BM_NlohmannParse);
INPUTS(BM_OrvelParseJSON);
BENCHMARK(BM_OrvelParseModelList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
INPUTS(BM_SimdjsonDom);
INPUTS(BM_SimdjsonOnDemandWalk);
INPUTS(BM_RapidjsonReader);
INPUTS(BM_RapidjsonDocument);
INPUTS(BM_RapidjsonToNlohmann);
INPUTS(BM_OrvelRenderJSON);

}  // namespace

BENCHMARK_MAIN();
