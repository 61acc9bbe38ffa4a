#include "clients/clients.h"

#include <utility>

#include "locations/locations.h"
#include "clients/antigravity.h"
#include "clients/claude_code.h"
#include "clients/codex.h"
#include "clients/managed.h"
#include "clients/dsh.h"
#include "clients/hermes.h"
#include "clients/managed_yaml.h"
#include "clients/minimax_code.h"
#include "clients/trae.h"
#include "clients/note.h"
#include "clients/chatbox.h"
#include "clients/claude_desktop.h"
#include "clients/codebuddy.h"
#include "clients/grok.h"
#include "clients/kimi.h"
#include "clients/workbuddy.h"
#include "clients/zcode.h"
#include "clients/openclaw.h"
#include "clients/opencode.h"
#include "clients/pi.h"
#include "clients/qwen.h"
#include "formats/jsonc.h"
#include "platform/platform.h"
#include "writers/orvel.h"

namespace orvel {

namespace {

using PathsFn = std::function<std::vector<std::string>(const std::string&)>;
using ManagedFn = std::function<bool(const std::string&)>;
using BuildFn = std::function<Result<FileMap>(const std::string&, const Params&)>;

using platform::join;

// One row of the table; Detect gathers the existing candidate paths, then the
// executables found along PATH.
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
  c.Managed = std::move(managed);
  c.Build = std::move(build);
  return c;
}

std::vector<std::string> one(std::string path) { return {std::move(path)}; }

}  // namespace

// Each row: identity, Paths, Detect's candidate paths and executable names, then the
// managed test and the writer.
std::vector<Client> allClients() {
  std::vector<Client> t;
  t.reserve(18);
  t.push_back(row(
      "claude-code", "Claude Code", "CLI",
      [](const std::string& h) { return one(claudeCodeSettingsPath(h)); },
      [](const std::string& h) { return one(join(h, ".claude")); }, {"claude"}, claudeCodeManaged,
      buildClaudeCode));
  t.back().Uses = claudeCodeUses;
  t.push_back(row(
      "claude-desktop", "Claude Desktop", "桌面端", claudeDesktopPaths,
      [](const std::string& h) {
        std::string base = appSupportDir(h);
        return std::vector<std::string>{claudeDataDir(base, false), claudeDataDir(base, true)};
      },
      {}, claudeDesktopManaged, buildClaudeDesktop));
  t.back().Uses = claudeDesktopUses;
  t.push_back(row(
      "codex", "Codex", "CLI + 桌面端",
      [](const std::string& h) {
        std::string d = codexHome(h);
        return std::vector<std::string>{join(d, "config.toml"), join(d, "auth.json"),
                                        join(d, kCatalogFileName)};
      },
      [](const std::string& h) { return one(codexHome(h)); }, {"codex"}, codexManaged, buildCodex));
  t.back().Uses = codexUses;
  t.push_back(row(
      "opencode", "OpenCode", "CLI + 桌面端",
      [](const std::string& h) { return one(opencodeConfigPath(h)); },
      [](const std::string& h) { return one(platform::dirName(opencodeConfigPath(h))); },
      {"opencode"}, opencodeManaged, buildOpenCode));
  t.back().JSONComments = true;
  t.back().Uses = opencodeUses;
  t.push_back(row(
      "openclaw", "OpenClaw", "CLI",
      [](const std::string& h) { return one(join(h, ".openclaw", "openclaw.json")); },
      [](const std::string& h) { return one(join(h, ".openclaw")); }, {"openclaw"}, openclawManaged,
      buildOpenClaw));
  t.back().JSONComments = true;
  t.back().Uses = openclawUses;
  t.push_back(row(
      "hermes", "Hermes Agent", "CLI",
      [](const std::string& h) { return one(hermesConfigPath(h)); },
      [](const std::string& h) { return one(hermesConfigPath(h)); }, {"hermes"}, hermesManaged,
      buildHermes));
  t.back().Uses = hermesUses;
  t.push_back(row(
      "zcode", "ZCode", "桌面端",
      [](const std::string& h) { return one(join(h, ".zcode", "v2", "provider_config.json")); },
      [](const std::string& h) { return one(join(h, ".zcode")); }, {"zcode"}, zcodeManaged,
      buildZCode));
  t.back().Uses = zcodeUses;
  t.push_back(row(
      "workbuddy", "WorkBuddy / WorkBuddy AI", "桌面端",
      [](const std::string& h) { return one(join(workbuddyHome(h), "models.json")); },
      [](const std::string& h) {
        return std::vector<std::string>{workbuddyHome(h), join(appSupportDir(h), "WorkBuddy")};
      },
      {},
      // A models.json shared with CodeBuddy is CodeBuddy's: never managed here.
      [](const std::string& h) { return workbuddySharedFile(h).empty() && workbuddyManaged(h); },
      buildWorkBuddy));
  t.back().Uses = workbuddyUses;
  t.push_back(row(
      "kimi", "Kimi Code", "CLI + 桌面端",
      [](const std::string& h) { return one(join(kimiHome(h), "config.toml")); },
      [](const std::string& h) { return one(kimiHome(h)); }, {"kimi"}, kimiManaged, buildKimi));
  t.back().Uses = kimiUses;
  t.push_back(row(
      "grok", "Grok Build", "CLI",
      [](const std::string& h) { return one(join(grokHome(h), "config.toml")); },
      [](const std::string& h) { return one(grokHome(h)); }, {"grok"}, grokManaged, buildGrok));
  t.back().Uses = grokUses;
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
  t.back().Uses = antigravityUses;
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
  t.back().Uses = dshUses;
  t.push_back(row(
      "pi", "Pi", "CLI",
      [](const std::string& h) {
        std::string d = piHome(h);
        return std::vector<std::string>{join(d, "models.json"), join(d, "settings.json")};
      },
      [](const std::string& h) { return one(piHome(h)); }, {"pi"}, piManaged, buildPi));
  t.back().Uses = piUses;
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
  t.back().Uses = minimaxCodeUses;
  t.push_back(row(
      "qwen", "Qwen Code", "CLI + 桌面端",
      [](const std::string& h) {
        std::string d = qwenHome(h);
        return std::vector<std::string>{join(d, "settings.json"), join(d, ".env")};
      },
      [](const std::string& h) { return one(qwenHome(h)); }, {"qwen"}, qwenManaged, buildQwen));
  t.back().Uses = qwenUses;
  t.push_back(row(
      "codebuddy", "CodeBuddy", "CLI + 桌面端",
      [](const std::string& h) {
        std::string d = codebuddyHome(h);
        return std::vector<std::string>{join(d, "models.json"), join(d, "settings.json")};
      },
      [](const std::string& h) { return one(codebuddyHome(h)); }, {"codebuddy"},
      codebuddyManaged, buildCodeBuddy));
  t.back().Uses = codebuddyUses;
  t.push_back(row(
      "chatbox", "Chatbox", "桌面端",
      [](const std::string& h) { return one(join(chatboxDataDir(h), "config.json")); },
      chatboxDataDirs, {}, chatboxManaged, buildChatbox));
  t.back().Uses = chatboxUses;
  t.push_back(row(
      "trae", "Trae CLI（TraeCode）", "CLI",
      [](const std::string& h) { return one(traeConfigPath(h)); },
      [](const std::string& h) { return one(join(configDir(h), "trae_cli")); }, {"traecli"},
      [](const std::string& h) { return traeManaged(readText(traeConfigPath(h))); }, buildTrae));
  t.back().Uses = traeUses;

  for (Client& c : t) {
    if (!c.Uses) continue;
    c.Managed = [marker = std::move(c.Managed), uses = c.Uses](const std::string& h) {
      if (!marker(h)) return false;
      const Effective e = uses(h);
      return e.Ours && !e.Base.Value.empty() && !e.Key.Value.empty() && !e.Model.Value.empty() &&
             e.AlsoSends.empty();
    };
  }
  return t;
}

namespace {

// The station part of an address: scheme and host in lower case, no trailing slashes,
// no final "/v1" (clients differ in whether they want it).
std::string stationOf(std::string_view url) {
  while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
  while (!url.empty() && (url.back() == ' ' || url.back() == '\t' || url.back() == '/')) url.remove_suffix(1);
  if (url.size() >= 3) {
    std::string_view tail = url.substr(url.size() - 3);
    if (tail == "/v1" || tail == "/V1") url.remove_suffix(3);
  }
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string out(url);
  const std::size_t scheme = out.find("://");
  const std::size_t hostEnd = scheme == std::string::npos ? 0 : out.find('/', scheme + 3);
  const std::size_t end = scheme == std::string::npos ? 0 : (hostEnd == std::string::npos ? out.size() : hostEnd);
  for (std::size_t i = 0; i < end; ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

std::string mismatch(const std::string& name, const Setting& got, bool matches, const char* what) {
  if (matches) return "";
  if (got.From.empty()) return "写入后 " + name + " 找不到可用的" + what;
  // The place that leaves the client without one (a switched-off entry, a setting that
  // refers to nothing, a later file that replaces ours) is named, so the user can find it.
  if (got.Value.empty()) return got.From + " 会覆盖这次写入（写入后 " + name + " 找不到可用的" + what + "）";
  return got.From + " 会覆盖这次写入（" + name + " 会用它作为" + what + "）";
}

// The credentials of the user's that would go to the station beside ours, by place.
std::string alsoSent(const std::string& name, const std::vector<Credential>& others) {
  if (others.empty()) return "";
  std::string places;
  for (const Credential& s : others) places += (places.empty() ? "" : "、") + s.From;
  return "写入后 " + name + " 还会把 " + places + " 中您的其他凭据一并发给中转站；请先删除或清空它，再写入";
}

}  // namespace

std::string scanNote(const std::string& id, const std::string& home) {
  if (id == "workbuddy") return workbuddySharedFile(home);
  return "";
}

bool sameStation(std::string_view a, std::string_view b) {
  const std::string x = stationOf(a);
  return !x.empty() && x == stationOf(b);
}

std::string effectiveMismatch(const Client& client, const std::string& home, const std::string& base,
                              const std::string& key, const std::string& model) {
  if (!client.Uses) return "";
  const Effective e = client.Uses(home);
  if (std::string why = mismatch(client.Name, e.Base, sameStation(e.Base.Value, base), "中转站地址"); !why.empty())
    return why;
  if (std::string why = mismatch(client.Name, e.Key, !key.empty() && e.Key.Value == key, "密钥"); !why.empty())
    return why;
  if (std::string why = mismatch(client.Name, e.Model, !model.empty() && e.Model.Value == model, "默认模型");
      !why.empty())
    return why;
  return alsoSent(client.Name, e.AlsoSends);
}

}  // namespace orvel
