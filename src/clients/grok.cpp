// Grok Build: no provider table, so every chat model of the station gets its own
// model table with the address and key; the default goes into `[models]`. Edited
// line by line like Kimi Code's file.
#include "formats/jsonc.h"
#include "formats/toml.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "clients/kimi.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

Result<FileMap> buildGrok(const std::string& home, const Params& p) {
  const std::string path = platform::join(grokHome(home), "config.toml");
  const auto [models, model] = agentModels(p);

  std::string text = readText(path);
  // `models` and the `model` tables only as header tables: any other spelling cannot
  // be edited line by line without Grok Build refusing or misreading the file.
  if (auto st = tomlCheckEditable(text, path, {"models", "model"}, {}); !st) return st.error();
  text = tomlSetSection(text, "models", {{"default", tomlQuote(std::string(kProviderID) + "/" + model)}});
  text = tomlRemoveSections(text, [](std::string_view name) { return isOrvelModelTable("model", name); });
  TomlSections tables;
  for (const std::string& m : models)
    tables.push_back({orvelModelTable("model", m),
                      {{"model", tomlQuote(m)},
                       {"base_url", tomlQuote(p.openaiBase())},
                       {"name", tomlQuote(m)},
                       {"api_key", tomlQuote(p.Key)},
                       {"api_backend", tomlQuote("chat_completions")},
                       {"context_window", std::to_string(kimiContext(p, m))}}});
  text = tomlSetSections(text, tables);
  return FileMap{{path, std::move(text)}};
}

}  // namespace orvel
