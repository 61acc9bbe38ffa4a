// Kimi Code: the station as the provider table `providers.orvel`, one model table per
// chat model and the top-level `default_model`, edited line by line so every other
// line of the user's config.toml stays as it was.
#include "clients/kimi.h"

#include <optional>

#include "formats/parse_once.h"
#include "formats/jsonc.h"
#include "formats/toml.h"
#include "formats/toml_values.h"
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
  // A file Kimi Code cannot read is refused as it is, so the lines named are the user's.
  if (auto st = tomlParses(text); !st) return wrapError(path + " 不是合法 TOML", st.error());
  // Our tables written as dotted keys, inline tables or arrays of tables cannot be
  // edited line by line: the result would be refused or misread by Kimi Code.
  if (auto st = tomlCheckEditable(text, path, {"providers." + provider, "models"}, {"default_model"}); !st)
    return st.error();
  text = tomlSetTop(text, "default_model", tomlQuote(provider + "/" + model));
  // Tables below our provider (env, custom_headers, oauth) are options of an older or
  // hand-made entry: an oauth beside our api_key makes Kimi Code refuse the provider,
  // an old Authorization header would be sent instead of the key. Ours has none.
  text = tomlRemoveSections(text, [&](std::string_view name) {
    return name.starts_with("providers." + provider + ".");
  });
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

// What Kimi Code will use, from its published package (@moonshot-ai/kimi-code 2.1.0,
// dist/main.mjs: applyEnvModelConfig, resolveModelAuthMaterial, resolveEndpointBaseUrl,
// resolveModelForReady):
// - KIMI_MODEL_NAME set (not blank) replaces the whole choice: the model comes from it,
//   the key from KIMI_MODEL_API_KEY, the address from KIMI_MODEL_BASE_URL (else the
//   default of KIMI_MODEL_PROVIDER_TYPE, Moonshot's own for "kimi").
// - Otherwise config.toml in KIMI_CODE_HOME (default ~/.kimi-code): `default_model`
//   names a table of `models`; its `provider` names a table of `providers`; the model
//   sent is the table's `model`.
// - Address: the model table's `base_url`, else the provider's `base_url`, else the
//   provider's `env` table (OPENAI_BASE_URL or KIMI_BASE_URL by its type), else the
//   type's default. Key: the provider's `api_key`; beside `api_key_env` or `oauth` it
//   is a conflict and Kimi Code refuses the provider; else the variable `api_key_env`
//   names; else the provider's `env` table (OPENAI_API_KEY or KIMI_API_KEY by type).
//   The process's own OPENAI_* variables are not read for a configured provider.
// - Headers of every model request ("resolveOutboundHeaders"): KIMI_CODE_CUSTOM_HEADERS
//   ("parseKimiCodeCustomHeaders", one "Name: value" a line), then the provider's
//   custom_headers. One that carries a credential goes beside the key (AlsoSends).
// - Its own state beside config.toml (state.json, its sign-in for Kimi's own service,
//   mcp.json, tui.toml) holds nothing that points a configured provider elsewhere; a
//   project's AGENTS.md is instructions only.
Effective kimiUses(const std::string& home) {
  Effective e;
  const std::string path = platform::join(kimiHome(home), "config.toml");
  const std::string in = path + " 里";

  auto env = [](const char* name) {
    std::optional<std::string> v = platform::getEnv(name);
    return v ? trimSpace(*v) : std::string();
  };
  if (const std::string model = env("KIMI_MODEL_NAME"); !model.empty()) {
    std::string type = env("KIMI_MODEL_PROVIDER_TYPE");
    std::string base = env("KIMI_MODEL_BASE_URL");
    e.Base = {base.empty() && (type.empty() || type == "kimi") ? "https://api.moonshot.ai/v1" : base,
              "环境变量 KIMI_MODEL_BASE_URL（随环境变量 KIMI_MODEL_NAME 生效）"};
    e.Key = {env("KIMI_MODEL_API_KEY"), "环境变量 KIMI_MODEL_API_KEY（随环境变量 KIMI_MODEL_NAME 生效）"};
    e.Model = {model, "环境变量 KIMI_MODEL_NAME"};
    return e;
  }

  const Result<SharedJson> parsed = tomlToJSONShared(readText(path));
  if (!parsed || !(*parsed)->is_object()) return e;
  const Json* doc = parsed->get();
  auto text = [](const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? trimSpace(it->get<std::string>()) : std::string();
  };
  auto table = [](const Json& o, const std::string& key) -> const Json* {
    const auto it = o.find(key);
    return it != o.end() && it->is_object() ? &*it : nullptr;
  };

  const std::string alias = text(*doc, "default_model");
  const Json* models = table(*doc, "models");
  const Json* model = models && !alias.empty() ? table(*models, alias) : nullptr;
  if (!model) return e;
  const std::string spelled = "[models." + tomlQuote(alias) + "]";
  e.Model = {text(*model, "model"), in + "的 default_model 选中的 " + spelled};

  const std::string providerID = text(*model, "provider");
  const Json* providers = table(*doc, "providers");
  const Json* provider = providers && !providerID.empty() ? table(*providers, providerID) : nullptr;
  const std::string where = in + "的 [providers." + (providerID.empty() ? "" : tomlQuote(providerID)) + "]";
  if (!provider) return e;
  const std::string type = text(*provider, "type");
  const bool kimiType = type == "kimi";
  const Json* providerEnv = table(*provider, "env");

  bool modelBase = false;
  if (std::string b = text(*model, "base_url"); !b.empty()) {
    e.Base = {b, in + "的 " + spelled + " 的 base_url"};
    modelBase = true;
  } else if (std::string pb = text(*provider, "base_url"); !pb.empty()) {
    e.Base = {pb, where + " 的 base_url"};
  } else if (std::string eb = providerEnv ? text(*providerEnv, kimiType ? "KIMI_BASE_URL" : "OPENAI_BASE_URL") : "";
             !eb.empty()) {
    e.Base = {eb, where + " 的 env"};
  } else {
    e.Base = {kimiType ? "https://api.moonshot.ai/v1" : "", where + " 的 base_url"};
  }

  const std::string inlineKey = text(*provider, "api_key");
  const std::string keyEnv = text(*provider, "api_key_env");
  const bool oauth = provider->contains("oauth");
  bool ownKey = false;
  if (!inlineKey.empty()) {
    // Beside another source of the key Kimi Code refuses the provider: no key at all.
    if (keyEnv.empty() && !oauth) {
      e.Key = {inlineKey, where + " 的 api_key"};
      ownKey = true;
    } else {
      e.Key = {"", where + " 同时有 api_key 和 " + (oauth ? "oauth" : "api_key_env") + "，Kimi Code 会拒绝使用它"};
    }
  } else if (!keyEnv.empty()) {
    e.Key = {env(keyEnv.c_str()), "环境变量 " + keyEnv + "（" + where + " 的 api_key_env）"};
  } else if (providerEnv) {
    e.Key = {text(*providerEnv, kimiType ? "KIMI_API_KEY" : "OPENAI_API_KEY"), where + " 的 env"};
  }

  // Headers go with every model request: KIMI_CODE_CUSTOM_HEADERS ("Name: value" per
  // line) under the provider's custom_headers. One that carries a credential would reach
  // the station beside the key.
  auto credential = [](std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* part : {"authorization", "api-key", "api_key", "apikey", "token", "secret", "cookie"})
      if (name.find(part) != std::string::npos) return true;
    return false;
  };
  if (const std::optional<std::string> raw = platform::getEnv("KIMI_CODE_CUSTOM_HEADERS"); raw) {
    std::size_t from = 0;
    while (from <= raw->size()) {
      std::size_t to = raw->find('\n', from);
      if (to == std::string::npos) to = raw->size();
      const std::string line = raw->substr(from, to - from);
      from = to + 1;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = trimSpace(line.substr(0, colon));
      if (!name.empty() && credential(name)) e.AlsoSends.push_back(credentialIn("环境变量 KIMI_CODE_CUSTOM_HEADERS", name,
                                                                      "环境变量 KIMI_CODE_CUSTOM_HEADERS 里的 " + name));
    }
  }
  if (const Json* headers = table(*provider, "custom_headers"))
    for (const auto& [name, value] : headers->items())
      if (credential(name))
        e.AlsoSends.push_back({"[providers." + tomlQuote(providerID) + "] 的 custom_headers." + name, path,
                               where + " 的 custom_headers." + name});

  e.Ours = providerID == kProviderID && alias.starts_with(std::string(kProviderID) + "/") &&
           !modelBase && ownKey;
  return e;
}

}  // namespace orvel
