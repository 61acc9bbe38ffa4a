// Reading a written YAML file back with the program's own reader.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "clients/clients.h"
#include "formats/yaml.h"

namespace orvel::testing {

// The root of the text's document; fails the test when the text does not read back.
inline YamlNodePtr readBack(const std::string& text) {
  Result<YamlNodePtr> doc = parseYAML(text);
  EXPECT_TRUE(doc.ok()) << (doc ? "" : doc.errorText()) << "\n" << text;
  if (!doc || (*doc)->content.empty()) return nullptr;
  return rootOf(*doc);
}

// The texts of a sequence's scalar elements.
inline std::vector<std::string> texts(const YamlNodePtr& seq) {
  std::vector<std::string> out;
  if (seq)
    for (const YamlNodePtr& n : seq->content) out.push_back(n->text);
  return out;
}

// The keys of a mapping, in order.
inline std::vector<std::string> keys(const YamlNodePtr& map) {
  std::vector<std::string> out;
  if (map)
    for (std::size_t i = 0; i + 1 < map->content.size(); i += 2) out.push_back(map->content[i]->text);
  return out;
}

inline Client clientRow(const std::string& id) {
  for (Client& c : allClients())
    if (c.ID == id) return c;
  ADD_FAILURE() << "no row " << id;
  return {};
}

}  // namespace orvel::testing
