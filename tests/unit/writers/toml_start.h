// Applying a TOML client over a user's starting config.toml, for the tables of real-world
// starting files: either the client can read the written file, or the write is refused
// with the file and line named and nothing touched.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clients/clients.h"
#include "platform/platform.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "support/tomlpp.h"

namespace orvel::testing {

struct TomlStart {
  const char* name;
  std::string config;
  int refusedLine = 0;  // 0: accepted
};

// Writes `c.config` to `path`, applies `row` through the apply engine and checks the
// refusal when one is expected (nullopt). Otherwise returns the written file as toml++
// reads it, after checking that the byte order mark is gone and the user's "# mine"
// comment stayed; nullopt, with a failure, when it does not parse.
inline std::optional<toml::table> applyOverToml(const IsolatedHome& env, const Client& row, const Params& p,
                                                const std::string& path, const TomlStart& c) {
  if (!platform::makeDirs(platform::dirName(path)) || !platform::writeFileAtomic(path, c.config)) {
    ADD_FAILURE() << c.name << ": cannot write " << path;
    return std::nullopt;
  }
  Result<std::string> applied = applyClient(row, p);
  const std::string written = readText(path);
  if (c.refusedLine > 0) {
    if (applied.ok()) {
      ADD_FAILURE() << c.name << ": written, where a refusal was due";
      return std::nullopt;
    }
    EXPECT_NE(applied.errorText().find(path + " 第 " + std::to_string(c.refusedLine) + " 行"), std::string::npos)
        << c.name << ": " << applied.errorText();
    EXPECT_EQ(written, c.config) << c.name;
    EXPECT_FALSE(platform::fileExists(env.data())) << c.name << ": no backup, no state";
    return std::nullopt;
  }
  if (!applied.ok()) {
    ADD_FAILURE() << c.name << ": " << applied.errorText();
    return std::nullopt;
  }
  EXPECT_FALSE(written.starts_with("\xEF\xBB\xBF")) << c.name;
  if (c.config.find("# mine") != std::string::npos) {
    EXPECT_NE(written.find("# mine\n"), std::string::npos) << c.name;
  }
  try {
    return toml::parse(written);
  } catch (const toml::parse_error& e) {
    ADD_FAILURE() << c.name << ": " << e.description() << "\n" << written;
    return std::nullopt;
  }
}

// The string at a key path; keys may hold dots or slashes, unlike at_path's paths.
inline std::optional<std::string> tomlStringAt(const toml::table& t, const std::vector<std::string>& keys) {
  toml::node_view<const toml::node> n{t};
  for (const std::string& k : keys) n = n[k];
  return n.value<std::string>();
}

}  // namespace orvel::testing
