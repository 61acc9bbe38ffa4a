// A small station for the writer tests: two chat models, a video and an image model.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "catalog/catalog.h"
#include "platform/platform.h"
#include "writers/writers.h"

namespace orvel::testing {

inline catalogItem chatModel(std::string id) {
  catalogItem item;
  item.ID = std::move(id);
  return item;
}

inline catalogItem mediaModel(std::string id, std::string type) {
  catalogItem item;
  item.ID = std::move(id);
  item.Type = std::move(type);
  return item;
}

// A catalogue entry for "m", as `edit` sets it.
inline catalogItem item(const std::function<void(catalogItem&)>& edit) {
  catalogItem i;
  i.ID = "m";
  edit(i);
  return i;
}

// `chosen` is the model picked for the client; the station lists all four.
inline Params stationParams(std::string chosen = "gpt-5") {
  catalogItem gpt = chatModel("gpt-5");
  gpt.ContextLength = 200000;
  gpt.SupportsImages = true;
  gpt.ReasoningEfforts = {"low", "medium", "high"};
  Params p;
  p.Base = "https://relay.example.com";
  p.Key = "sk-test";
  p.Model = std::move(chosen);
  p.Models = {"gpt-5", "claude-sonnet-4", "veo-3", "gpt-image-1"};
  p.Catalog = {gpt, chatModel("claude-sonnet-4"), mediaModel("veo-3", "video"),
               mediaModel("gpt-image-1", "image")};
  return p;
}

// Puts a writer's result on disk, as the apply engine would.
inline void writeAll(const FileMap& files) {
  for (const auto& [path, text] : files) {
    (void)platform::makeDirs(platform::dirName(path));
    (void)platform::writeFileAtomic(path, text);
  }
}

// `want` is the whole error text, or its start when it ends with the full-width colon
// (a label followed by the parser's own message, which must not be empty).
inline ::testing::AssertionResult isError(const std::string& got, const std::string& want) {
  const bool prefix = want.ends_with("\xEF\xBC\x9A");
  if (prefix ? got.starts_with(want) && got.size() > want.size() : got == want)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error \"" << got << "\", want \"" << want << "\""
                                       << (prefix ? " and more" : "");
}

}  // namespace orvel::testing
