// A table of starting homes for a client's reader: each home is written through the
// table's row and either ends written, with the client really using the station, our
// key and the chosen model, or refused naming the setting that wins, with nothing
// written.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clients/clients.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"
#include "writers/station_row.h"

namespace orvel::testing {

struct UsesCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // relative to the scratch folder
  // Process variables; a value starting with "@" names a path in the scratch folder.
  std::vector<std::pair<std::string, std::string>> vars;
  const char* refusal;  // part of the refusal, or "" for a write the client will use
};

// `clear` names the variables the client reads, cleared for every case first.
inline void expectVerdicts(const std::string& id, const std::vector<UsesCase>& cases,
                           const std::vector<std::string>& clear, const std::string& base = "https://relay.example.com",
                           const std::string& model = "gpt-5") {
  const Client& row = clientRow(id);
  for (const UsesCase& c : cases) {
    IsolatedHome env;
    for (const std::string& name : clear) env.env().set(name, std::nullopt);
    for (const auto& [path, text] : c.files) env.scratch().file(path, text);
    for (const auto& [name, value] : c.vars)
      env.env().set(name, value.starts_with("@") ? env.scratch().at(value.substr(1)) : value);
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& path : row.Paths(env.home())) before.push_back({path, readText(path)});
    Result<std::string> applied = applyClient(row, stationParams());
    if (std::string(c.refusal).empty()) {
      ASSERT_TRUE(applied.ok()) << c.name << ": " << applied.errorText();
      const Effective e = row.Uses(env.home());
      EXPECT_TRUE(e.Ours) << c.name;
      EXPECT_TRUE(sameStation(e.Base.Value, base)) << c.name << ": " << e.Base.Value;
      EXPECT_EQ(e.Key.Value, "sk-test") << c.name;
      EXPECT_EQ(e.Model.Value, model) << c.name;
      EXPECT_TRUE(row.Managed(env.home())) << c.name;
      continue;
    }
    ASSERT_FALSE(applied.ok()) << c.name;
    EXPECT_NE(applied.errorText().find(row.Name + " 的新配置没有通过写入前的检查，没有写入任何文件："), std::string::npos)
        << c.name << ": " << applied.errorText();
    EXPECT_NE(applied.errorText().find(c.refusal), std::string::npos) << c.name << ": " << applied.errorText();
    EXPECT_EQ(applied.errorText().find("sk-"), std::string::npos) << "no key in the text: " << applied.errorText();
    for (const auto& [path, text] : before) EXPECT_EQ(readText(path), text) << c.name << ": " << path;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name << ": no backup, no state";
  }
}

// After a write from an empty home the client is managed; each edit (a file written
// over the home, relative to the scratch folder) that the client would follow instead
// of us makes it not managed.
struct OverridingEdit {
  const char* name;
  std::string file;
  std::string text;
};
inline void expectEditsUnmanage(const std::string& id, const std::vector<OverridingEdit>& edits,
                                const std::vector<std::string>& clear) {
  const Client& row = clientRow(id);
  for (const OverridingEdit& e : edits) {
    IsolatedHome env;
    for (const std::string& name : clear) env.env().set(name, std::nullopt);
    ASSERT_TRUE(applyClient(row, stationParams()).ok()) << e.name;
    EXPECT_TRUE(row.Managed(env.home())) << e.name;
    env.scratch().file(e.file, e.text);
    EXPECT_FALSE(row.Managed(env.home())) << e.name;
  }
}

}  // namespace orvel::testing
