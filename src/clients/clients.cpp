#include "clients/clients.h"

#include <utility>

#include "locations/locations.h"
#include "clients/managed.h"
#include "clients/managed_yaml.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/orvel.h"

namespace orvel {

namespace {

using PathsFn = std::function<std::vector<std::string>(const std::string&)>;
using ManagedFn = std::function<bool(const std::string&)>;
using BuildFn = std::function<Result<FileMap>(const std::string&, const Params&)>;

using platform::join;

// A row whose writer or managed test is still missing (nullptr) refuses to write with
// a clear message and counts as not managed, so the table is always complete.
Client row(std::string id, std::string name, std::string kind, PathsFn paths,
           PathsFn candidates, std::vector<std::string> executables, ManagedFn managed,
           BuildFn build) {
  Client c;
  c.ID = std::move(id);
  c.Name = std::move(name);
  c.Kind = std::move(kind);
  c.Paths = std::move(paths);
  c.Detect = [candidates = std::move(candidates),
              executables = std::move(executables)](const std::string& home) {
    std::vector<std::string> evidence = exists(candidates(home));
    for (auto& found : lookPath(executables)) evidence.push_back(std::move(found));
    return evidence;
  };
  c.Managed = managed ? std::move(managed) : ManagedFn([](const std::string&) { return false; });
  if (build) {
    c.Build = std::move(build);
  } else {
    c.Build = [label = c.Name](const std::string&, const Params&) -> Result<FileMap> {
      return Error{"暂时还不能写入 " + label + " 的配置：这个版本还没有它的写入功能"};
    };
  }
  return c;
}

std::vector<std::string> one(std::string path) { return {std::move(path)}; }

}  // namespace

// Each row: identity, Paths, Detect's candidate paths and executable names, then the
// managed test and the writer (nullptr until they exist: see row()).
std::vector<Client> allClients() {
  std::vector<Client> t;
  t.reserve(18);
  t.push_back(row(
      "claude-code", "Claude Code", "CLI",
      [](const std::string& h) { return one(claudeCodeSettingsPath(h)); },
      [](const std::string& h) { return one(join(h, ".claude")); }, {"claude"}, claudeCodeManaged,
      buildClaudeCode));
  t.push_back(row(
      "claude-desktop", "Claude Desktop", "桌面端", claudeDesktopPaths,
      [](const std::string& h) {
        std::string base = appSupportDir(h);
        return std::vector<std::string>{claudeDataDir(base, false), claudeDataDir(base, true)};
      },
      {}, claudeDesktopManaged, buildClaudeDesktop));
  t.push_back(row(
      "codex", "Codex", "CLI + 桌面端",
      [](const std::string& h) {
        std::string d = codexHome(h);
        return std::vector<std::string>{join(d, "config.toml"), join(d, "auth.json"),
                                        join(d, kCatalogFileName)};
      },
      [](const std::string& h) { return one(codexHome(h)); }, {"codex"}, codexManaged, buildCodex));
  t.push_back(row(
      "opencode", "OpenCode", "CLI + 桌面端",
      [](const std::string& h) { return one(opencodeConfigPath(h)); },
      [](const std::string& h) { return one(platform::dirName(opencodeConfigPath(h))); },
      {"opencode"}, opencodeManaged, buildOpenCode));
  t.back().JSONComments = true;
  t.push_back(row(
      "openclaw", "OpenClaw", "CLI",
      [](const std::string& h) { return one(join(h, ".openclaw", "openclaw.json")); },
      [](const std::string& h) { return one(join(h, ".openclaw")); }, {"openclaw"}, openclawManaged,
      buildOpenClaw));
  t.back().JSONComments = true;
  t.push_back(row(
      "hermes", "Hermes Agent", "CLI",
      [](const std::string& h) { return one(hermesConfigPath(h)); },
      [](const std::string& h) { return one(hermesConfigPath(h)); }, {"hermes"}, hermesManaged,
      buildHermes));
  t.push_back(row(
      "zcode", "ZCode", "桌面端",
      [](const std::string& h) { return one(join(h, ".zcode", "v2", "provider_config.json")); },
      [](const std::string& h) { return one(join(h, ".zcode")); }, {"zcode"}, zcodeManaged,
      buildZCode));
  t.push_back(row(
      "workbuddy", "WorkBuddy / WorkBuddy AI", "桌面端",
      [](const std::string& h) { return one(join(workbuddyHome(h), "models.json")); },
      [](const std::string& h) {
        return std::vector<std::string>{workbuddyHome(h), join(appSupportDir(h), "WorkBuddy")};
      },
      {}, workbuddyManaged, buildWorkBuddy));
  t.push_back(row(
      "kimi", "Kimi Code", "CLI + 桌面端",
      [](const std::string& h) { return one(join(kimiHome(h), "config.toml")); },
      [](const std::string& h) { return one(kimiHome(h)); }, {"kimi"}, kimiManaged, buildKimi));
  t.push_back(row(
      "grok", "Grok Build", "CLI",
      [](const std::string& h) { return one(join(grokHome(h), "config.toml")); },
      [](const std::string& h) { return one(grokHome(h)); }, {"grok"}, grokManaged, buildGrok));
  t.push_back(row(
      "antigravity", "Antigravity CLI", "CLI",
      [](const std::string& h) {
        std::string d = antigravityDir(h);
        return std::vector<std::string>{join(d, "settings.json"), join(d, "orvel-connection.json")};
      },
      [](const std::string& h) {
        return std::vector<std::string>{antigravityDir(h),
                                        join(appSupportDir(h), "agy", "bin", "agy.exe")};
      },
      {"agy"}, antigravityManaged, buildAntigravity));
  t.push_back(row(
      "dsh", "DeepSeek Harness（DSH）", "桌面端",
      [](const std::string& h) {
        std::vector<std::string> paths = dshProfilePatches(h);
        paths.push_back(dshCredentialsPath(h));
        return paths;
      },
      [](const std::string& h) {
        std::string d = dshHome(h);
        return std::vector<std::string>{d, join(d, "profiles")};
      },
      {"dsh"},
      [](const std::string& h) {
        for (const auto& patch : dshProfilePatches(h))
          if (dshPatchManaged(readText(patch))) return true;
        return false;
      },
      buildDsh));
  t.push_back(row(
      "pi", "Pi", "CLI",
      [](const std::string& h) {
        std::string d = piHome(h);
        return std::vector<std::string>{join(d, "models.json"), join(d, "settings.json")};
      },
      [](const std::string& h) { return one(piHome(h)); }, {"pi"}, piManaged, buildPi));
  t.push_back(row(
      "minimax-code", "MiniMax Code（mcode）", "CLI + 桌面端",
      [](const std::string& h) { return one(join(minimaxCodeHome(h), "config.yaml")); },
      [](const std::string& h) {
        std::string d = minimaxCodeHome(h);
        return std::vector<std::string>{d, join(d, "config.yaml")};
      },
      {"mcode", "mmx"},
      [](const std::string& h) { return minimaxCodeManaged(readText(join(minimaxCodeHome(h), "config.yaml"))); },
      buildMinimaxCode));
  t.push_back(row(
      "qwen", "Qwen Code", "CLI + 桌面端",
      [](const std::string& h) {
        std::string d = qwenHome(h);
        return std::vector<std::string>{join(d, "settings.json"), join(d, ".env")};
      },
      [](const std::string& h) { return one(qwenHome(h)); }, {"qwen"}, qwenManaged, buildQwen));
  t.push_back(row(
      "codebuddy", "CodeBuddy", "CLI + 桌面端",
      [](const std::string& h) { return one(join(codebuddyHome(h), "models.json")); },
      [](const std::string& h) { return one(codebuddyHome(h)); }, {"codebuddy"},
      codebuddyManaged, buildCodeBuddy));
  t.push_back(row(
      "chatbox", "Chatbox", "桌面端",
      [](const std::string& h) { return one(join(chatboxDataDir(h), "config.json")); },
      chatboxDataDirs, {}, chatboxManaged, buildChatbox));
  t.push_back(row(
      "trae", "Trae CLI（TraeCode）", "CLI",
      [](const std::string& h) { return one(traeConfigPath(h)); },
      [](const std::string& h) { return one(join(configDir(h), "trae_cli")); }, {"traecli"},
      [](const std::string& h) { return traeManaged(readText(traeConfigPath(h))); }, buildTrae));
  return t;
}

}  // namespace orvel
