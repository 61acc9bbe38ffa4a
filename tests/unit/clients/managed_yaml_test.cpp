#include "clients/managed_yaml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvel {
namespace {

std::string fixture(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(ORVEL_TEST_SOURCE_DIR) / "clients" / "fixtures" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path.string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Case {
  const char* name;
  std::string text;
  bool managed;
};

TEST(ManagedYaml, DshPatch) {
  const std::vector<Case> cases = {
      {"written by our writer, with comments", fixture("dsh-managed.patch.yml"), true},
      {"orvel only outside config › providers", fixture("dsh-unmanaged.patch.yml"), false},
      {"orvel with an empty value", "- id: llm-pi-ai\n  config:\n    providers:\n      orvel:\n", true},
      {"flow style", "[{id: llm-pi-ai, config: {providers: {orvel: {}}}}]", true},
      {"the last llm-pi-ai entry counts, as DSH applies it last",
       "- id: llm-pi-ai\n  config: {providers: {}}\n- id: llm-pi-ai\n  config: {providers: {orvel: {}}}\n", true},
      {"a later llm-pi-ai entry without ours wins",
       "- id: llm-pi-ai\n  config: {providers: {orvel: {}}}\n- id: llm-pi-ai\n  config: {providers: {}}\n", false},
      {"providers is a list", "- id: llm-pi-ai\n  config:\n    providers: [orvel]\n", false},
      {"root is a mapping", "id: llm-pi-ai\nconfig:\n  providers:\n    orvel: {}\n", false},
      {"key differs in case", "- id: llm-pi-ai\n  config:\n    providers:\n      Orvel: {}\n", false},
      {"empty", "", false},
      {"blank", " \n\t\n", false},
      {"only comments", "# nothing yet\n", false},
      {"empty document", "---\n", false},
      {"not YAML", "- id: llm-pi-ai\n  config: [providers\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dshPatchManaged(c.text), c.managed) << c.name;
}

TEST(ManagedYaml, MinimaxCode) {
  const std::vector<Case> cases = {
      {"written by our writer", fixture("minimax-managed.yaml"), true},
      {"orvel only as a value", fixture("minimax-unmanaged.yaml"), false},
      {"orvel with a null value", "custom_provider:\n  orvel: ~\n", true},
      {"the first custom_provider counts", "custom_provider: {}\ncustom_provider:\n  orvel: {}\n", false},
      {"custom_provider is a list", "custom_provider:\n  - orvel\n", false},
      {"root is a list", "- custom_provider:\n    orvel: {}\n", false},
      {"empty", "", false},
      {"not YAML", "custom_provider: {orvel: [}\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(minimaxCodeManaged(c.text), c.managed) << c.name;
}

TEST(ManagedYaml, Trae) {
  const std::vector<Case> cases = {
      {"written by our writer, after an entry of the user", fixture("trae-managed.yaml"), true},
      {"names that only look like ours", fixture("trae-unmanaged.yaml"), false},
      {"quoted name", "models:\n  - name: \"Orvel \\u00b7 x\"\n", true},
      {"the prefix alone", "models:\n  - name: 'Orvel · '\n", true},
      {"the first name key counts", "models:\n  - {name: other, name: Orvel · x}\n", false},
      {"models is a mapping", "models:\n  a:\n    name: Orvel · x\n", false},
      {"root is a list", "- models:\n    - name: Orvel · x\n", false},
      {"empty", "", false},
      {"not YAML", "models:\n  - name: \"Orvel · x\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(traeManaged(c.text), c.managed) << c.name;
}

}  // namespace
}  // namespace orvel

#include "clients/clients.h"
#include "locations/locations.h"
#include "store/apply.h"
#include "support/scratch.h"
#include "writers/station.h"

namespace orvel {
namespace {

// The table rows read their files from the home folder: a row counts as managed when
// its marker is there and the client will really use our entry, in every profile.
TEST(ManagedYaml, TableRowsReadTheirFiles) {
  orvel::testing::IsolatedHome isolated;
  isolated.env().set("ORVEL_API_KEY", std::nullopt);
  const std::string home = isolated.home();
  std::map<std::string, Client> table;
  for (Client& c : allClients()) table.emplace(c.ID, std::move(c));
  for (const char* id : {"dsh", "minimax-code", "trae"}) EXPECT_FALSE(table.at(id).Managed(home)) << id;

  const std::string profiles = platform::join(dshHome(home), "profiles");
  ASSERT_TRUE(platform::makeDirs(platform::join(profiles, "a-work")));
  ASSERT_TRUE(platform::makeDirs(platform::join(profiles, "b-home")));
  for (const char* id : {"dsh", "minimax-code", "trae"})
    ASSERT_TRUE(applyClient(table.at(id), orvel::testing::stationParams()).ok()) << id;
  for (const char* id : {"dsh", "minimax-code", "trae"}) EXPECT_TRUE(table.at(id).Managed(home)) << id;

  // One profile without our provider: DSH started with it would not use the station.
  ASSERT_TRUE(platform::writeFileAtomic(platform::join(profiles, "a-work", "cordis.patch.yml"),
                                        fixture("dsh-unmanaged.patch.yml")));
  EXPECT_FALSE(table.at("dsh").Managed(home));
  ASSERT_TRUE(platform::writeFileAtomic(traeConfigPath(home), fixture("trae-unmanaged.yaml")));
  EXPECT_FALSE(table.at("trae").Managed(home));
  ASSERT_TRUE(platform::writeFileAtomic(platform::join(minimaxCodeHome(home), "config.yaml"),
                                        fixture("minimax-unmanaged.yaml")));
  EXPECT_FALSE(table.at("minimax-code").Managed(home));
}

}  // namespace
}  // namespace orvel
