#include "app/try_cli.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "api/http.h"
#include "api/operations.h"
#include "api/try.h"
#include "app/cli.h"
#include "catalog/catalog.h"
#include "catalog/try.h"
#include "formats/json.h"
#include "platform/platform.h"

namespace orvel {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

void out(const std::string& line) { platform::writeStdout(line + "\n"); }

int usage(const std::string& message) {
  platform::writeStderr(message + "\n（orvel-onboard -h 查看全部参数）\n");
  return kUsage;
}

std::string text(const Json& o, const char* key) {
  const Json* v = fieldOf(o, key);
  return v && v->is_string() ? v->get<std::string>() : "";
}

std::string seconds(const Json& result) {
  const Json* ms = fieldOf(result, "ms");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", (ms && ms->is_number() ? ms->get<double>() : 0) / 1000.0);
  return buf;
}

// "通 · 0.8 s（Anthropic Messages /v1/messages，模型 m）", or why not.
std::string tryLine(const std::string& id, const Json& r) {
  const Json* ok = fieldOf(r, "ok");
  std::string line = id + "：";
  if (ok && ok->is_boolean() && ok->get<bool>()) {
    line += "通 · " + seconds(r);
  } else {
    line += "不通";
    if (const Json* st = fieldOf(r, "status"); st && st->is_number()) line += " · HTTP " + std::to_string(st->get<int>());
    line += " · " + text(r, "error");
  }
  if (std::string protocol = text(r, "protocol"); !protocol.empty())
    line += "（" + protocol + " " + text(r, "path") + "，模型 " + text(r, "model") + "）";
  return line;
}

}  // namespace

int runTry(const Switches& sw) {
  auto key = readKey(sw.keyStdin);
  if (!key) return usage(key.errorText());
  if (key->empty()) return usage("缺密钥：请用环境变量 ORVEL_API_KEY 或 -key-stdin 从标准输入提供");
  if (hasControlChars(sw.base) || hasControlChars(*key)) return usage(kControlCharsInStation);
  const std::string base = trimBase(sw.base);
  if (base.empty()) return usage("-try 需要 -base 中转站地址");
  if (Status valid = platform::checkHttpURL(base); !valid) return usage(withoutKey(valid.errorText(), *key));

  // The clients as -apply takes them: named ones must be in the table; all = installed;
  // managed = installed and managed.
  Json rows = scanRows();
  std::map<std::string, std::string> names;  // id -> display name
  for (const auto& row : rows) names[text(row, "id")] = text(row, "name");
  std::vector<std::string> chosen;
  const std::string which = trimSpace(sw.tryList);
  if (which == "all" || which == "managed") {
    for (const auto& row : rows) {
      const Json* installed = fieldOf(row, "installed");
      const Json* managed = fieldOf(row, "managed");
      const bool isInstalled = installed && installed->is_boolean() && installed->get<bool>();
      const bool isManaged = managed && managed->is_boolean() && managed->get<bool>();
      if (which == "all" ? isInstalled : isInstalled && isManaged) chosen.push_back(text(row, "id"));
    }
  } else {
    chosen = splitList(which);
    if (chosen.empty()) return usage("-try 缺少客户端");
    for (const auto& id : chosen)
      if (!names.count(id)) return usage("未知客户端：" + id);
  }
  std::map<std::string, std::string> modelFor;
  for (const auto& [id, model] : sw.modelFor) {
    if (!names.count(id)) return usage("未知客户端：" + id);
    if (std::find(chosen.begin(), chosen.end(), id) == chosen.end())
      return usage("-model-for 指定的客户端不在本次试用中：" + id);
    modelFor[id] = trimSpace(model);
  }
  if (chosen.empty()) {
    out(which == "managed" ? "没有已托管的客户端，没有可试的" : "本机没有发现已安装的客户端，没有可试的");
    return kOk;
  }

  // A client without a model named tries the one a write would give it, which needs
  // the station's list; one with a model named needs nothing but the try.
  std::vector<tryItem> items;
  std::vector<std::string> models;
  bool listFetched = false;
  for (const auto& id : chosen) {
    std::string model = modelFor.count(id) ? modelFor[id] : trimSpace(sw.model);
    if (model.empty()) {
      if (!listFetched) {
        auto catalog = fetchModels(base, *key);
        if (!catalog) {
          platform::writeStderr("读取模型清单失败：" + catalog.errorText() + "\n");
          return kFailed;
        }
        for (const auto& item : *catalog) models.push_back(item.ID);
        listFetched = true;
      }
      model = defaultModelFor(id, names[id], models);
    }
    items.push_back({id, model});
  }

  const Json results = tryItems(base, *key, items);
  int good = 0, bad = 0;
  for (const auto& id : chosen) {
    const Json* r = fieldOf(results, id);
    const Json* ok = r ? fieldOf(*r, "ok") : nullptr;
    (ok && ok->is_boolean() && ok->get<bool>() ? good : bad) += 1;
    out(r ? tryLine(id, *r) : id + "：不通 · 没有结果");
  }
  out(bad ? "完成：" + std::to_string(good) + " 通，" + std::to_string(bad) + " 不通"
          : "全部通过：" + std::to_string(good) + " 个客户端");
  return bad ? kFailed : kOk;
}

}  // namespace orvel
