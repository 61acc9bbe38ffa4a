#include "app/cli.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "api/http.h"
#include "api/operations.h"
#include "app/instance.h"
#include "app/try_cli.h"
#include "catalog/catalog.h"
#include "clients/clients.h"
#include "formats/json.h"
#include "platform/platform.h"

namespace orvel {

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
// A message from the station is cut here: a reply may be megabytes on one line.
constexpr size_t kMessageColumns = 300;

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

// How the files of the row's last write stand against what that write put there, as
// the scan's sinceWrite says; nothing when the scan has no verdict (no write).
std::optional<std::string> changedText(const Json& row) {
  const Json* files = fieldOf(row, "sinceWrite");
  if (!files || !files->is_array()) return std::nullopt;
  bool edited = false, deleted = false, unknown = false;
  for (const auto& f : *files) {
    const std::string state = rowText(f, "state");
    edited = edited || state == "edited";
    deleted = deleted || state == "deleted";
    unknown = unknown || state == "unknown";
  }
  if (edited) return std::string("写入后被修改过");
  if (deleted) return std::string("写入的文件被删了");
  if (unknown) return std::string("无法判断");
  return std::string("未改动");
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

// What the command line prints of the station's texts and of the files: never the key
// or the address's password, and as the terminal may show it.
struct Shown {
  std::string key;
  std::string password;

  std::string hidden(std::string text) const {
    for (const std::string* secret : {&key, &password}) {
      if (secret->empty()) continue;
      for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 3))
        text.replace(at, secret->size(), "***");
    }
    return text;
  }
  // One message: one line of a sane length.
  std::string line(const std::string& text) const { return terminalText(hidden(text), kMessageColumns); }
  // A diff: every line kept whole, each made safe.
  std::string block(const std::string& text) const {
    std::string outText;
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      if (lf == std::string::npos) lf = text.size();
      outText += terminalText(hidden(text.substr(start, lf - start)), 0) + "\n";
      start = lf + 1;
    }
    return outText;
  }
};

constexpr const char* kNoStdin =
    "没有标准输入可读密钥：从控制台直接启动时，Windows 不把键盘输入交给本程序。"
    "请用管道传入（如 type key.txt | orvel-onboard -apply ... -key-stdin），或设置环境变量 ORVEL_API_KEY";

}  // namespace

// The key comes from standard input (-key-stdin) or ORVEL_API_KEY, never from an
// argument; it is trimmed as the page trims a pasted key.
Result<std::string> readKey(bool fromStdin) {
  if (fromStdin) {
    if (!platform::stdinPresent()) return Error{kNoStdin};
    bool terminal = platform::stdinIsTerminal();
    if (terminal) platform::writeStderr("请输入中转站密钥（输入不显示），回车结束：");
    auto line = platform::readStdinLine(terminal);
    // A handle that cannot be read (what a plain console leaves a windowed program on
    // some systems) is no input either.
    if (!line) {
      if (terminal) return wrapError("读取密钥失败", line.error());
      return Error{kNoStdin};
    }
    return trimKey(*line);
  }
  std::string key = trimKey(platform::envOr("ORVEL_API_KEY"));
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

namespace {

// The user's own credentials a write takes out (or holds back), each by its setting and
// file, never by its value: the same words the page uses.
void printRemoved(const std::string& prefix, const Json& result, const Shown& shown) {
  const Json* list = fieldOf(result, "removed");
  if (!list || !list->is_array()) return;
  for (const auto& x : *list) {
    const std::string name = rowText(x, "name"), file = rowText(x, "file");
    if (name.empty()) continue;
    out(prefix + (file.empty() ? "已拦下" + shown.line(name) : "已移除 " + shown.line(name) + "（" + shown.line(file) + "）") +
        "：它会把另一个密钥一起发给中转站");
  }
}

// Prints what each write would change; returns how many clients would be refused.
int printPreview(const applyRequest& r, const Json& preview, const Shown& shown) {
  int refused = 0;
  for (const auto& item : r.Items) {
    const Json* result = fieldOf(preview, item.ID);
    if (!result) continue;
    out("== " + item.ID + "（模型 " + shown.line(item.Model) + "）==");
    if (!rowFlag(*result, "ok")) {
      ++refused;
      out("无法写入：" + shown.line(rowText(*result, "error")));
      continue;
    }
    if (std::string why = rowText(*result, "keepError"); !why.empty())
      out("无法保留你的改动，将按新内容写入：" + shown.line(why));
    printRemoved("", *result, shown);
    const Json* files = fieldOf(*result, "files");
    if (!files || !files->is_array()) continue;
    for (const auto& f : *files) {
      const std::string path = shown.line(rowText(f, "path"));
      if (const Json* kept = fieldOf(f, "kept"); kept && kept->is_number_integer() && kept->get<int>() > 0 && rowFlag(f, "keep"))
        out(path + "：保留你写入后改过的 " + std::to_string(kept->get<int>()) + " 处");
      std::string diff = rowText(f, "diff");
      if (diff.empty()) {
        out(path + "：没有改动");
        continue;
      }
      platform::writeStdout(shown.block(diff));
    }
  }
  return refused;
}

// Writes and restores hold the data folder's lock, as the page's program does, so that
// two programs never rewrite state.json from their own reading of it. Waiting on the
// other program is said at once, and a refusal says what to do.
bool lockDataFolder() {
  Status now = waitForInstanceLock(std::chrono::milliseconds(0));
  if (now) return true;
  err(now.errorText() + "：等它用完（最多 20 秒）…");
  if (Status st = waitForInstanceLock(std::chrono::seconds(20)); !st) {
    err(st.errorText() + "。请先关掉它（网页模式按 Ctrl+C，或关闭它的窗口）再试，或者直接在它的界面里操作");
    return false;
  }
  return true;
}

// The address as the command line may print it: without the user part.
std::string withoutUser(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostEnd = url.find_first_of("/?#", scheme + 3);
  const size_t at = url.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
  if (at == std::string::npos || at < scheme) return url;
  return url.substr(0, scheme + 3) + url.substr(at + 1);
}

// The clients -apply names. "managed" is the page's update: each managed row with the
// model of its last write, except rows last written for another station, which are
// left out and named (moving a client to another station takes naming it).
struct Choice {
  std::vector<std::string> ids;
  std::map<std::string, std::string> remembered;  // id -> model of its last write
  std::vector<std::string> otherStation;         // "id（address）"
  bool update = false;
};

Result<Choice> chooseClients(const std::string& which, const Json& rows, const std::string& base) {
  Choice c;
  if (which == "all") {
    for (const auto& row : rows)
      if (rowFlag(row, "installed")) c.ids.push_back(rowText(row, "id"));
    return c;
  }
  if (which == "managed") {
    c.update = true;
    for (const auto& row : rows) {
      if (!rowFlag(row, "installed") || !rowFlag(row, "managed")) continue;
      const std::string id = rowText(row, "id");
      const Json* applied = fieldOf(row, "applied");
      const std::string writtenFor = applied ? rowText(*applied, "base") : "";
      if (!writtenFor.empty() && !sameStation(writtenFor, base)) {
        c.otherStation.push_back(id + "（" + withoutUser(writtenFor) + "）");
        continue;
      }
      c.ids.push_back(id);
      if (applied) c.remembered[id] = rowText(*applied, "model");
    }
    return c;
  }
  c.ids = splitList(which);
  for (const auto& id : c.ids) {
    bool known = false;
    for (const auto& row : rows) known = known || rowText(row, "id") == id;
    if (!known) return Error{"未知客户端：" + shownArgument(id)};
  }
  if (c.ids.empty()) return Error{"-apply 缺少客户端"};
  return c;
}

int runApply(const Switches& sw) {
  auto key = readKey(sw.keyStdin);
  if (!key) return usage(key.errorText());
  if (key->empty()) return usage("缺密钥：请用环境变量 ORVEL_API_KEY 或 -key-stdin 从标准输入提供");
  if (hasControlChars(sw.base) || hasControlChars(*key)) return usage(kControlCharsInStation);
  const std::string base = trimBase(sw.base);
  if (base.empty()) return usage("-apply 需要 -base 中转站地址");
  const Shown shown{*key, addressPassword(base)};

  Json rows = scanRows();
  std::map<std::string, std::string> names;  // id -> display name
  for (const auto& row : rows) names[rowText(row, "id")] = rowText(row, "name");
  const std::string which = trimSpace(sw.apply);
  auto choice = chooseClients(which, rows, base);
  if (!choice) return usage(choice.errorText());
  const std::vector<std::string>& chosen = choice->ids;
  std::map<std::string, std::string> modelFor;
  for (const auto& [id, model] : sw.modelFor) {
    if (!names.count(id)) return usage("未知客户端：" + shownArgument(id));
    if (std::find(chosen.begin(), chosen.end(), id) == chosen.end())
      return usage("-model-for 指定的客户端不在本次写入中：" + id);
    modelFor[id] = trimSpace(model);
  }
  if (!choice->otherStation.empty()) {
    std::string list;
    for (const auto& o : choice->otherStation) list += (list.empty() ? "" : "、") + o;
    out("写入的是另一个中转站，不更新：" + shown.line(list) + "（要换到这个中转站，请用 -apply 写明客户端）");
  }
  if (chosen.empty()) {
    if (!choice->otherStation.empty()) return kRefused;
    out(which == "managed" ? "没有已托管的客户端，未写入任何文件" : "本机没有发现已安装的客户端，未写入任何文件");
    return kOk;
  }
  const bool leftOut = !choice->otherStation.empty();

  if (!lockDataFolder()) return kRefused;
  // Verification, as the page's key check: the station's catalogue.
  auto catalog = fetchModels(base, *key);
  if (!catalog) {
    err("验证失败：" + shown.line(catalog.errorText()));
    return kRefused;
  }
  std::vector<std::string> models;
  std::map<std::string, std::string> rates;
  for (const auto& item : *catalog) {
    models.push_back(item.ID);
    if (!item.ID.empty() && !item.Credits.empty()) rates[item.ID] = item.Credits;
  }
  out("已验证：中转站开放 " + std::to_string(models.size()) + " 个模型");
  auto offered = [&](const std::string& m) { return std::find(models.begin(), models.end(), m) != models.end(); };

  applyRequest r;
  r.Base = base;
  r.Key = *key;
  r.Models = models;
  r.Rates = rates;
  r.Update = choice->update;
  for (const auto& id : chosen) {
    // A model named here wins; an update keeps the row's model while it is offered.
    std::string model = modelFor.count(id) ? modelFor[id] : trimSpace(sw.model);
    if (model.empty() && choice->remembered.count(id) && offered(choice->remembered[id])) model = choice->remembered[id];
    if (model.empty()) model = defaultModelFor(id, names[id], models);
    if (!offered(model)) {
      err("所选模型不在当前站点清单中：" + shown.line(model));
      return kRefused;
    }
    r.Items.push_back({id, model, {}});
  }
  if (auto refused = checkApplyWith(r, *catalog)) {
    err(shown.line(refused->message));
    return kRefused;
  }

  if (sw.preview) {
    const int refused = printPreview(r, previewItems(r), shown);
    // Without a terminal to confirm at and without -yes, a preview is a dry run: its
    // status says whether the write would go through.
    if (!sw.yes && !platform::stdinIsTerminal()) {
      out(refused ? "仅预览，未写入任何文件；" + std::to_string(refused) + " 个客户端无法写入"
                  : "仅预览，未写入任何文件（加 -yes 写入）");
      return refused || leftOut ? kRefused : kOk;
    }
  }
  if (!sw.yes && platform::stdinIsTerminal()) {
    std::string list;
    for (const auto& item : r.Items) list += (list.empty() ? "" : "、") + item.ID;
    auto yes = confirm("确认写入 " + list + "？输入 y 回车确认：");
    if (!yes) return usage("无法在这里等待确认（" + yes.errorText() + "）：请加 -yes");
    if (!*yes) {
      out("已取消，未写入任何文件");
      return kRefused;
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
      printRemoved(item.ID + "：", *res, shown);
    } else {
      ++bad;
      out(item.ID + "：写入失败 " + (res ? shown.line(rowText(*res, "error")) : std::string("无响应")));
    }
  }
  out(bad ? "完成：" + std::to_string(good) + " 成功，" + std::to_string(bad) + " 失败"
          : "已写入 " + std::to_string(good) + " 个客户端");
  return bad || leftOut ? kRefused : kOk;
}

int runRestore(const std::string& rawId, bool after) {
  const std::string id = trimSpace(rawId);
  bool known = false;
  for (const auto& c : allClients())
    if (c.ID == id) known = true;
  if (!known) return usage("未知客户端：" + shownArgument(id));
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

std::string terminalText(const std::string& text, size_t maxColumns) {
  std::string shown;
  size_t width = 0;
  auto add = [&](const std::string& piece, size_t columns) {
    if (maxColumns && width + columns > maxColumns - 1) return false;
    shown += piece;
    width += columns;
    return true;
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = len > 0 && i + len <= text.size();
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    std::string piece;
    size_t columns = 0;
    if (!valid) {
      static const char* hex = "0123456789ABCDEF";
      piece = std::string("\\x") + hex[c >> 4] + hex[c & 15];
      columns = 4;
      len = 1;
    } else {
      size_t at = i;
      const char32_t r = nextRune(text, at);
      if (r == '\t') {
        piece = " ";
      } else if (r < 0x20 || r == 0x7F) {
        // Caret notation: ESC shows as ^[, so no escape sequence reaches the terminal.
        piece = std::string("^") + static_cast<char>(r ^ 0x40);
      } else if ((r >= 0x80 && r <= 0x9F) || r == 0x061C || r == 0x200E || r == 0x200F ||
                 (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069)) {
        // C1 controls, and the marks that turn the order of what follows around.
        char code[16];
        std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(r));
        piece = code;
      } else {
        piece = text.substr(i, len);
        columns = isWide(r) ? 2 : 1;
      }
      if (columns == 0) columns = piece.size();
    }
    if (!add(piece, columns)) {
      shown += "…";
      break;
    }
    i += len;
  }
  return shown;
}

std::string trimKey(const std::string& text) {
  // Besides white space, the invisible marks a copy from a web page or an editor
  // brings along: the byte-order mark, zero-width spaces and joiners, the word joiner.
  static const std::string marks[] = {"\xEF\xBB\xBF", "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D",
                                      "\xE2\x81\xA0"};
  std::string key = trimSpace(text);
  for (bool again = true; again;) {
    again = false;
    for (const auto& m : marks) {
      while (key.size() >= m.size() && key.compare(0, m.size(), m) == 0) key.erase(0, m.size()), again = true;
      while (key.size() >= m.size() && key.compare(key.size() - m.size(), m.size(), m) == 0)
        key.resize(key.size() - m.size()), again = true;
    }
    if (again) key = trimSpace(key);
  }
  return key;
}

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
  if (sw.tryGiven) return runTry(sw);
  return usage("没有要执行的命令");
}

}  // namespace orvel
