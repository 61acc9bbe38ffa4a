#include "app/switches.h"

#include <cerrno>
#include <cstdlib>

namespace orvel {

std::string switchUsage() {
  return "用法：orvel-onboard [参数]\n"
         "  -no-browser\n"
         "    \t网页模式下不自动打开浏览器\n"
         "  -port int\n"
         "    \t网页模式监听端口，缺省随机空闲端口\n"
         "  -serve\n"
         "    \t网页模式：起本地服务并打开浏览器（缺省是原生窗口）\n";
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

SwitchParse fail(const std::string& message) {
  SwitchParse r;
  r.exitCode = 2;
  r.stderrText = message + "\n" + switchUsage();
  return r;
}

}  // namespace

SwitchParse parseSwitches(const std::vector<std::string>& args) {
  SwitchParse r;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // the first plain argument ends the switches
    if (a == "--") break;
    std::string body = a.substr(a[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail("参数格式不对：" + a);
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
    if (name == "serve" || name == "no-browser") {
      bool v = true;
      if (hasValue && !parseBool(value, v)) return fail("参数 -" + name + " 的值无效：" + value);
      (name == "serve" ? r.switches.serve : r.switches.noBrowser) = v;
    } else if (name == "port") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return fail("参数 -port 缺少值");
        value = args[++i];
      }
      if (!parsePort(value, r.switches.port)) return fail("参数 -port 的值无效：" + value);
    } else {
      return fail("未知参数：-" + name);
    }
  }
  return r;
}

}  // namespace orvel
