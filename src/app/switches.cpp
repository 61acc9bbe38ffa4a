#include "app/switches.h"

#include <cerrno>
#include <cstdlib>

namespace orvel {

std::string switchUsage() {
  // The program takes no plain words (no address, no file): only the switches below.
  return "用法：orvel-onboard [参数]\n"
         "  -apply 客户端\n"
         "    \t命令行写入：逗号分隔的客户端 id，或 all（本机已安装的全部）、managed（已托管的）\n"
         "  -base 地址\n"
         "    \t中转站地址（-apply、-try 必填）；密钥从环境变量 ORVEL_API_KEY 或 -key-stdin 读取\n"
         "  -json\n"
         "    \t与 -list 合用：输出与界面接口相同的 JSON\n"
         "  -key-stdin\n"
         "    \t从标准输入读一行作为密钥（密钥不能写在命令行参数里）\n"
#ifdef _WIN32
         "    \t从控制台直接启动时没有标准输入：请用管道（type key.txt | orvel-onboard ...）或 ORVEL_API_KEY\n"
#endif
         "  -list\n"
         "    \t命令行扫描：列出各客户端是否安装、是否已托管\n"
         "  -model id\n"
         "    \t写入的默认模型（缺省按界面的规则为每个客户端挑选）\n"
         "  -model-for 客户端=id\n"
         "    \t单个客户端的默认模型，可重复\n"
         "  -no-browser\n"
         "    \t网页模式下不自动打开浏览器\n"
         "  -port int\n"
         "    \t网页模式监听端口，缺省随机空闲端口\n"
         "  -preview\n"
         "    \t写入前显示每个文件的改动（密钥已遮盖）；不在终端且没有 -yes 时只预览不写入\n"
         "  -restore 客户端\n"
         "    \t恢复成本工具最近一次写入的配置\n"
         "  -serve\n"
#ifdef _WIN32
         "    \t网页模式：起本地服务并打开浏览器（缺省是原生窗口）\n"
#else
         "    \t网页模式：起本地服务并打开浏览器（在 Linux 上不带命令时缺省就是网页模式）\n"
#endif
         "  -try 客户端\n"
         "    \t向中转站发一个最小的请求，按各客户端写入后的协议和模型试一下：客户端写法同 -apply\n"
         "  -undo 客户端\n"
         "    \t撤销最近一次写入，回到写入之前的状态\n"
         "  -yes\n"
         "    \t不再询问，直接写入\n";
}

namespace {

bool parseBool(const std::string& v, bool& out) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
    out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    out = false;
    return true;
  }
  return false;
}

bool parsePort(const std::string& v, int& out) {
  if (v.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < 0 || n > 65535) return false;
  out = static_cast<int>(n);
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

SwitchParse fail(const std::string& message) {
  SwitchParse r;
  r.exitCode = 2;
  r.stderrText = message + "\n" + switchUsage();
  return r;
}

bool* boolSwitch(Switches& s, const std::string& name) {
  if (name == "serve") return &s.serve;
  if (name == "no-browser") return &s.noBrowser;
  if (name == "list") return &s.list;
  if (name == "json") return &s.json;
  if (name == "preview") return &s.preview;
  if (name == "yes") return &s.yes;
  if (name == "key-stdin") return &s.keyStdin;
  return nullptr;
}

bool isValueSwitch(const std::string& name) {
  return name == "port" || name == "apply" || name == "base" || name == "model" || name == "model-for" ||
         name == "undo" || name == "restore" || name == "try";
}

// Switch names a key might be passed under: refused with the reason rather than as unknown.
bool isKeySwitch(const std::string& name) {
  return name == "key" || name == "api-key" || name == "apikey" || name == "token";
}

// The switches make one command, and its options belong to it.
SwitchParse checkCombination(SwitchParse r) {
  const Switches& s = r.switches;
  int commands = (s.list ? 1 : 0) + (s.applyGiven ? 1 : 0) + (s.undoGiven ? 1 : 0) + (s.restoreGiven ? 1 : 0) +
                 (s.tryGiven ? 1 : 0);
  if (commands > 1) return fail("-list、-apply、-undo、-restore、-try 一次只能用一个");
  if (commands == 1 && s.serve) return fail("-serve 不能与 -list、-apply、-undo、-restore、-try 同用");
  if (s.json && !s.list) return fail("-json 只能与 -list 同用");
  bool applyOptions = !s.base.empty() || !s.model.empty() || !s.modelFor.empty() || s.preview || s.yes || s.keyStdin;
  // A try takes the station and the models as a write does; it has nothing to preview or confirm.
  if (s.tryGiven && (s.preview || s.yes)) return fail("-preview、-yes 不能与 -try 同用");
  if (applyOptions && !s.applyGiven && !s.tryGiven)
    return fail("-base、-model、-model-for、-preview、-yes、-key-stdin 只能与 -apply 同用（-preview、-yes 以外的也可与 -try 同用）");
  if (s.tryGiven && s.tryList.empty()) return fail("-try 缺少客户端");
  if (s.applyGiven && s.apply.empty()) return fail("-apply 缺少客户端");
  if (s.undoGiven && s.undo.empty()) return fail("-undo 缺少客户端");
  if (s.restoreGiven && s.restore.empty()) return fail("-restore 缺少客户端");
  return r;
}

}  // namespace

std::string shownArgument(const std::string& word) {
  // Keys are long, or mix letters and digits, or start as most stations' keys do;
  // a typo such as "list" or "-prot" is none of these.
  size_t letters = 0, digits = 0;
  for (char c : word) {
    if (isLetter(c)) ++letters;
    else if (isDigit(c)) ++digits;
  }
  const std::string body = word.substr(word.find_first_not_of('-') == std::string::npos ? word.size() : word.find_first_not_of('-'));
  const bool keyLike = word.size() > 24 || (letters > 0 && digits > 0 && word.size() >= 10) ||
                       body.rfind("sk-", 0) == 0 || body.rfind("sk_", 0) == 0;
  bool printable = true;
  for (unsigned char c : word)
    if (c < 0x20 || c == 0x7F) printable = false;
  if (keyLike || !printable) return "（" + std::to_string(word.size()) + " 个字符，可能是密钥，不显示）";
  return word;
}

SwitchParse parseSwitches(const std::vector<std::string>& args) {
  SwitchParse r;
  Switches& s = r.switches;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The program takes no plain words: "list" or "apply codex" is a typo for a
    // switch, and must not start the page and leave a script waiting for it.
    if (a.size() < 2 || a[0] != '-') return fail("多余的参数：" + shownArgument(a) + "（参数都以 - 开头）");
    if (a == "--") {
      if (i + 1 < args.size()) return fail("多余的参数：" + shownArgument(args[i + 1]));
      break;
    }
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("参数格式不对：" + shownArgument(a));
    std::string name = body;
    std::string value;
    bool hasValue = false;
    if (size_t eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      r.exitCode = 0;
      r.stderrText = switchUsage();
      return r;
    }
    if (isKeySwitch(name)) {
      // The value is not echoed: it is the key.
      return fail("密钥不能写在命令行参数里（本机其他用户能看到进程参数）：请用环境变量 ORVEL_API_KEY 或 -key-stdin");
    }
    if (bool ignored = false; name == "key-stdin" && hasValue && !parseBool(value, ignored)) {
      // -key-stdin=sk-… puts the key where -key-stdin is meant to keep it out of.
      return fail("-key-stdin 不带值：密钥从标准输入读，不能写在命令行参数里（本机其他用户能看到进程参数）");
    }
    if (bool* flag = boolSwitch(s, name)) {
      bool v = true;
      if (hasValue && !parseBool(value, v)) return fail("参数 -" + name + " 的值无效：" + shownArgument(value));
      *flag = v;
      continue;
    }
    if (!isValueSwitch(name)) return fail("未知参数：" + shownArgument("-" + name));
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("参数 -" + name + " 缺少值");
      value = args[++i];
    }
    if (name == "port") {
      if (!parsePort(value, s.port)) return fail("参数 -port 的值无效：" + shownArgument(value));
    } else if (name == "apply") {
      s.applyGiven = true;
      s.apply = value;
    } else if (name == "base") {
      s.base = value;
    } else if (name == "model") {
      s.model = value;
    } else if (name == "model-for") {
      size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
        return fail("参数 -model-for 的值应为 客户端=模型：" + shownArgument(value));
      s.modelFor.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "undo") {
      s.undoGiven = true;
      s.undo = value;
    } else if (name == "restore") {
      s.restoreGiven = true;
      s.restore = value;
    } else if (name == "try") {
      s.tryGiven = true;
      s.tryList = value;
    }
  }
  return checkCombination(std::move(r));
}

}  // namespace orvel
