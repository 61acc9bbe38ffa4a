// Kimi Code: the station as the provider table `providers.orvel`, one model table per
// chat model and the top-level `default_model`, edited line by line so every other
// line of the user's config.toml stays as it was.
#include "clients/kimi.h"

#include "formats/jsonc.h"
#include "formats/toml.h"
#include "locations/locations.h"
#include "platform/platform.h"
#include "writers/orvel.h"
#include "writers/writers.h"

namespace orvel {

std::int64_t kimiContext(const Params& p, const std::string& model) {
  if (auto item = p.itemOf(model); item && item->ContextLength && *item->ContextLength > 0)
    return *item->ContextLength;
  return 200000;
}

std::string orvelModelTable(const std::string& prefix, const std::string& model) {
  return prefix + "." + tomlQuote(std::string(kProviderID) + "/" + model);
}

bool isOrvelModelTable(const std::string& prefix, std::string_view name) {
  return name.starts_with(prefix + ".\"" + kProviderID + "/");
}

Result<FileMap> buildKimi(const std::string& home, const Params& p) {
  const std::string path = platform::join(kimiHome(home), "config.toml");
  const auto [models, model] = agentModels(p);
  const std::string provider = kProviderID;

  std::string text = readText(path);
  // Our tables written as dotted keys, inline tables or arrays of tables cannot be
  // edited line by line: the result would be refused or misread by Kimi Code.
  if (auto st = tomlCheckEditable(text, path, {"providers." + provider, "models"}, {"default_model"}); !st)
    return st.error();
  text = tomlSetTop(text, "default_model", tomlQuote(provider + "/" + model));
  text = tomlSetSection(text, "providers." + provider,
                        {{"type", tomlQuote("openai")},
                         {"base_url", tomlQuote(p.openaiBase())},
                         {"api_key", tomlQuote(p.Key)}});
  // Tables of an earlier write go first, so models no longer offered disappear.
  text = tomlRemoveSections(text, [](std::string_view name) { return isOrvelModelTable("models", name); });
  TomlSections tables;
  for (const std::string& m : models)
    tables.push_back({orvelModelTable("models", m),
                      {{"provider", tomlQuote(provider)},
                       {"model", tomlQuote(m)},
                       {"display_name", tomlQuote(m)},
                       {"max_context_size", std::to_string(kimiContext(p, m))},
                       {"capabilities", "[\"tool_use\"]"}}});
  text = tomlSetSections(text, tables);
  return FileMap{{path, std::move(text)}};
}

}  // namespace orvel
