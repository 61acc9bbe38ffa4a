#include "app/cli.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "api/http.h"
#include "api/operations.h"
#include "app/instance.h"
#include "catalog/catalog.h"
#include "clients/clients.h"
#include "formats/json.h"
#include "platform/platform.h"

namespace orvel {

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

void out(const std::string& line) { platform::writeStdout(line + "\n"); }
void err(const std::string& line) { platform::writeStderr(line + "\n"); }

int usage(const std::string& message) {
  err(message);
  err("（orvel-onboard -h 查看全部参数）");
  return kUsage;
}

std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Decodes one code point; advances i. Malformed bytes count as one narrow column.
char32_t nextRune(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  char32_t r = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) r = (r << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return r;
}

bool isWide(char32_t r) {
  return (r >= 0x1100 && r <= 0x115F) || (r >= 0x2E80 && r <= 0xA4CF) || (r >= 0xAC00 && r <= 0xD7A3) ||
         (r >= 0xF900 && r <= 0xFAFF) || (r >= 0xFE30 && r <= 0xFE4F) || (r >= 0xFF00 && r <= 0xFF60) ||
         (r >= 0xFFE0 && r <= 0xFFE6) || (r >= 0x20000 && r <= 0x3FFFD);
}

std::string padded(const std::string& text, size_t width) {
  size_t w = displayWidth(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

std::string rowText(const Json& row, const char* key) {
  const Json* v = fieldOf(row, key);
  return v && v->is_string() ? v->get<std::string>() : "";
}

bool rowFlag(const Json& row, const char* key) {
  const Json* v = fieldOf(row, key);
  return v && v->is_boolean() && v->get<bool>();
}

// The scan's verdict on whether the files still hold what the last write put there,
// when the scan gives one: a flag, the changed files, or a word such as "unknown".
std::optional<std::string> changedText(const Json& row) {
  const Json* v = fieldOf(row, "changed");
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_boolean()) return std::string(v->get<bool>() ? "写入后被修改过" : "未改动");
  if (v->is_array()) return std::string(v->empty() ? "未改动" : "写入后被修改过");
  if (v->is_string()) return v->get<std::string>() == "unknown" ? "无法判断" : v->get<std::string>();
  return std::nullopt;
}

int runList(bool json) {
  Json rows = scanRows();
  if (json) {
    platform::writeStdout(renderJSONCompact(rows));
    return kOk;
  }
  bool anyChanged = false;
  for (const auto& row : rows)
    if (changedText(row)) anyChanged = true;

  std::vector<std::vector<std::string>> table;
  table.push_back({"客户端", "名称", "安装", "托管"});
  if (anyChanged) table.front().push_back("写入后改动");
  for (const auto& row : rows) {
    bool installed = rowFlag(row, "installed");
    std::vector<std::string> line{rowText(row, "id"), rowText(row, "name"), installed ? "已安装" : "未安装",
                                  !installed ? "-" : rowFlag(row, "managed") ? "已托管" : "未托管"};
    // A row with no version for this system says so in place of "not installed".
    if (std::string note = rowText(row, "unsupported"); !note.empty()) line[2] = note;
    if (anyChanged) line.push_back(changedText(row).value_or("-"));
    table.push_back(std::move(line));
  }
  std::vector<size_t> widths(table.front().size(), 0);
  for (const auto& line : table)
    for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], displayWidth(line[i]));
  for (const auto& line : table) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i)
      text += i + 1 == line.size() ? line[i] : padded(line[i], widths[i]) + "  ";
    out(text);
  }
  return kOk;
}

// The key comes from standard input (-key-stdin) or ORVEL_API_KEY, never from an
// argument; it is trimmed as the page trims a pasted key.
Result<std::string> readKey(bool fromStdin) {
  if (fromStdin) {
    bool terminal = platform::stdinIsTerminal();
    if (terminal) platform::writeStderr("请输入中转站密钥（输入不显示），回车结束：");
    auto line = platform::readStdinLine(terminal);
    if (!line) return wrapError("读取密钥失败", line.error());
    return trimSpace(*line);
  }
  std::string key = trimSpace(platform::envOr("ORVEL_API_KEY"));
  // The variable is this program's input, not a setting of the user's: a client that
  // reads a variable of the same name (DeepSeek Harness's provider does) must not be
  // judged by it.
  platform::unsetEnv("ORVEL_API_KEY");
  return key;
}

// Asks at the terminal; false for anything but a yes, or when no answer can be read.
Result<bool> confirm(const std::string& question) {
  platform::writeStderr(question);
  auto line = platform::readStdinLine(false);
  if (!line) return line.error();
  std::string a = asciiLower(trimSpace(*line));
  return a == "y" || a == "yes" || a == "是";
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string part = trimSpace(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!part.empty() && std::find(out.begin(), out.end(), part) == out.end()) out.push_back(part);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void printPreview(const applyRequest& r, const Json& preview) {
  for (const auto& item : r.Items) {
    const Json* result = fieldOf(preview, item.ID);
    if (!result) continue;
    out("== " + item.ID + "（模型 " + item.Model + "）==");
    if (!rowFlag(*result, "ok")) {
      out("无法写入：" + rowText(*result, "error"));
      continue;
    }
    const Json* files = fieldOf(*result, "files");
    if (!files || !files->is_array()) continue;
    for (const auto& f : *files) {
      std::string diff = rowText(f, "diff");
      if (diff.empty()) {
        out(rowText(f, "path") + "：没有改动");
        continue;
      }
      platform::writeStdout(diff.back() == '\n' ? diff : diff + "\n");
    }
  }
}

// Writes and restores hold the data folder's lock, as the page's program does, so that
// two programs never rewrite state.json from their own reading of it.
bool lockDataFolder() {
  if (Status st = waitForInstanceLock(std::chrono::seconds(20)); !st) {
    err(st.errorText());
    return false;
  }
  return true;
}

int runApply(const Switches& sw) {
  auto key = readKey(sw.keyStdin);
  if (!key) return usage(key.errorText());
  if (key->empty()) return usage("缺密钥：请用环境变量 ORVEL_API_KEY 或 -key-stdin 从标准输入提供");
  if (hasControlChars(sw.base) || hasControlChars(*key)) return usage(kControlCharsInStation);
  const std::string base = trimBase(sw.base);
  if (base.empty()) return usage("-apply 需要 -base 中转站地址");

  // Which clients: named ones must be in the table; all = installed; managed = managed.
  Json rows = scanRows();
  std::map<std::string, std::string> names;  // id -> display name
  for (const auto& row : rows) names[rowText(row, "id")] = rowText(row, "name");
  std::vector<std::string> chosen;
  const std::string which = trimSpace(sw.apply);
  if (which == "all" || which == "managed") {
    for (const auto& row : rows) {
      bool pick = which == "all" ? rowFlag(row, "installed") : rowFlag(row, "installed") && rowFlag(row, "managed");
      if (pick) chosen.push_back(rowText(row, "id"));
    }
  } else {
    chosen = splitList(which);
    for (const auto& id : chosen)
      if (!names.count(id)) return usage("未知客户端：" + id);
    if (chosen.empty()) return usage("-apply 缺少客户端");
  }
  std::map<std::string, std::string> modelFor;
  for (const auto& [id, model] : sw.modelFor) {
    if (!names.count(id)) return usage("未知客户端：" + id);
    if (std::find(chosen.begin(), chosen.end(), id) == chosen.end())
      return usage("-model-for 指定的客户端不在本次写入中：" + id);
    modelFor[id] = trimSpace(model);
  }
  if (chosen.empty()) {
    out(which == "managed" ? "没有已托管的客户端，未写入任何文件" : "本机没有发现已安装的客户端，未写入任何文件");
    return kOk;
  }

  if (!lockDataFolder()) return kRefused;
  // Verification, as the page's key check: the station's catalogue.
  auto catalog = fetchModels(base, *key);
  if (!catalog) {
    err("验证失败：" + catalog.errorText());
    return kRefused;
  }
  std::vector<std::string> models;
  std::map<std::string, std::string> rates;
  for (const auto& item : *catalog) {
    models.push_back(item.ID);
    if (!item.ID.empty() && !item.Credits.empty()) rates[item.ID] = item.Credits;
  }
  out("已验证：中转站开放 " + std::to_string(models.size()) + " 个模型");

  applyRequest r;
  r.Base = base;
  r.Key = *key;
  r.Models = models;
  r.Rates = rates;
  for (const auto& id : chosen) {
    std::string model = modelFor.count(id) ? modelFor[id] : trimSpace(sw.model);
    if (model.empty()) model = defaultModelFor(id, names[id], models);
    if (std::find(models.begin(), models.end(), model) == models.end()) {
      err("所选模型不在当前站点清单中：" + model);
      return kRefused;
    }
    r.Items.push_back({id, model, {}});
  }
  if (auto refused = checkApplyWith(r, *catalog)) {
    err(refused->message);
    return kRefused;
  }

  if (sw.preview) printPreview(r, previewItems(r));
  if (!sw.yes) {
    if (platform::stdinIsTerminal()) {
      std::string list;
      for (const auto& item : r.Items) list += (list.empty() ? "" : "、") + item.ID;
      auto yes = confirm("确认写入 " + list + "？输入 y 回车确认：");
      if (!yes) return usage("无法在这里等待确认（" + yes.errorText() + "）：请加 -yes");
      if (!*yes) {
        out("已取消，未写入任何文件");
        return kRefused;
      }
    } else if (sw.preview) {
      out("仅预览，未写入任何文件（加 -yes 写入）");
      return kOk;
    }
  }

  Json results = applyItems(r);
  int good = 0, bad = 0;
  std::set<std::string> printed;
  for (const auto& item : r.Items) {
    if (!printed.insert(item.ID).second) continue;
    const Json* res = fieldOf(results, item.ID);
    if (res && rowFlag(*res, "ok")) {
      ++good;
      out(item.ID + "：已写入（备份 " + rowText(*res, "backup") + "）");
    } else {
      ++bad;
      out(item.ID + "：写入失败 " + (res ? rowText(*res, "error") : std::string("无响应")));
    }
  }
  out(bad ? "完成：" + std::to_string(good) + " 成功，" + std::to_string(bad) + " 失败"
          : "已写入 " + std::to_string(good) + " 个客户端");
  return bad ? kRefused : kOk;
}

int runRestore(const std::string& rawId, bool after) {
  const std::string id = trimSpace(rawId);
  bool known = false;
  for (const auto& c : allClients())
    if (c.ID == id) known = true;
  if (!known) return usage("未知客户端：" + id);
  if (!lockDataFolder()) return kRefused;
  restoreOutcome o = restoreClientState(id, after);
  if (o.refused) {
    err(id + "：" + (after ? "恢复" : "撤销") + "失败 " + o.refused->message);
    return kRefused;
  }
  out(after ? id + "：已恢复成本工具写入的配置（" + o.restored + "）"
            : id + "：已撤销写入，回到备份 " + o.restored + " 之前的状态");
  return kOk;
}

}  // namespace

size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) width += isWide(nextRune(text, i)) ? 2 : 1;
  return width;
}

std::string defaultModelFor(const std::string& id, const std::string& name, const std::vector<std::string>& models) {
  // The same rules as the page's, so a script writes what the page would preselect.
  static const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> rules = {
      {{"claude", "zcode", "antigravity"}, {"claude", "sonnet", "opus"}},
      {{"codex", "opencode"}, {"codex", "gpt"}},
      {{"kimi"}, {"kimi"}},
      {{"grok"}, {"grok"}},
      {{"hermes"}, {"gemini", "qwen"}},
      {{"workbuddy", "openclaw"}, {"qwen", "glm"}},
  };
  const std::string who = asciiLower(name + " " + id);
  std::vector<std::string> lower;
  for (const auto& m : models) lower.push_back(asciiLower(m));
  for (const auto& [marks, words] : rules) {
    if (std::none_of(marks.begin(), marks.end(), [&](const std::string& m) { return who.find(m) != std::string::npos; }))
      continue;
    for (const auto& w : words)
      for (size_t i = 0; i < lower.size(); ++i)
        if (lower[i].find(w) != std::string::npos) return models[i];
  }
  return models.empty() ? "" : models.front();
}

int runCommandLine(const Switches& sw) {
  if (sw.list) return runList(sw.json);
  if (sw.applyGiven) return runApply(sw);
  if (sw.undoGiven) return runRestore(sw.undo, false);
  if (sw.restoreGiven) return runRestore(sw.restore, true);
  return usage("没有要执行的命令");
}

}  // namespace orvel
