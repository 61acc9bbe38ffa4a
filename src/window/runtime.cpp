#include "window/runtime.h"

#include <windows.h>

#include <array>
#include <cwctype>
#include <optional>
#include <vector>

#include "platform/win/wide.h"

// The lookup follows the public descriptions of the WebView2 loader and the open
// loaders that do its work; each rule below names its source:
//   [api]     Microsoft's reference of CreateCoreWebView2EnvironmentWithOptions
//             (learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl)
//   [policy]  Microsoft Edge WebView2 policies, "Loader Override Settings"
//             (learn.microsoft.com/deployedge/microsoft-edge-webview-policies)
//   [detect]  "Distribute your app and the WebView2 Runtime", detecting the runtime
//             (learn.microsoft.com/microsoft-edge/webview2/concepts/distribution)
//   [open]    OpenWebView2Loader (github.com/jchv/OpenWebView2Loader,
//             Source/WebView2Loader.cpp)
//   [go]      go-webview2's loader (github.com/wailsapp/go-webview2, webviewloader)
//   [webview] the webview library's loader (github.com/webview/webview,
//             core/include/webview/detail/platform/windows/webview2/loader.hh)

namespace orvel {

namespace {

// The release channels, most stable first, each known to EdgeUpdate by its GUID
// [open][go]; [api] gives the order: the WebView2 Runtime, Beta, Dev, Canary.
constexpr std::array<const wchar_t*, 4> kChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // WebView2 Runtime (stable)
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
};
constexpr wchar_t kClientState[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr wchar_t kClients[] = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\";
constexpr wchar_t kPolicies[] = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\";

// The oldest runtime the open loaders accept [open][go].
constexpr std::array<unsigned, 4> kMinimumVersion = {86, 0, 616, 0};

std::wstring trimSeparators(std::wstring s) {
  while (!s.empty() && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
  return s;
}

// The runtime's DLL inside a version folder, for this program's architecture [open][go][webview].
std::wstring dllIn(const std::wstring& folder) {
  return trimSeparators(folder) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

bool isFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A string value (REG_SZ, or REG_EXPAND_SZ expanded), or nothing.
std::optional<std::wstring> readString(HKEY root, REGSAM view, const std::wstring& path, const wchar_t* name) {
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::wstring> out;
  DWORD size = 0;
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buf.data(), &size) == ERROR_SUCCESS)
      out = std::wstring(buf.data());
  }
  RegCloseKey(key);
  return out;
}

std::optional<DWORD> readNumber(HKEY root, const std::wstring& path, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::optional<std::wstring> environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::wstring v(n, L'\0');
  v.resize(GetEnvironmentVariableW(name, v.data(), n));
  if (v.empty()) return std::nullopt;
  return v;
}

std::wstring programPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return L"";
    if (n < buf.size()) return buf.substr(0, n);
    buf.resize(buf.size() * 2);
  }
}

std::wstring programName() {
  std::wstring p = programPath();
  return p.substr(p.find_last_of(L"\\/") + 1);
}

// A policy of the "Loader Override Settings": the key named after the policy holds
// one value per program, named by its executable's file name, or "*" for every
// program [policy]. The program's own entry before "*", the machine's policy before
// the user's [open]. (The entry by Application User Model ID comes first there; this
// program does not set one.)
template <class Read>
auto policy(const wchar_t* name, Read read) -> decltype(read(HKEY{}, std::wstring{}, L"")) {
  const std::wstring key = std::wstring(kPolicies) + name;
  const std::wstring exe = programName();
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const std::wstring& value : {exe, std::wstring(L"*")})
      if (!value.empty())
        if (auto v = read(root, key, value.c_str())) return v;
  return std::nullopt;
}

// "a.b.c.d", four decimal numbers.
std::optional<std::array<unsigned, 4>> parseVersion(const std::wstring& s) {
  std::array<unsigned, 4> v{};
  size_t i = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != L'.') return std::nullopt;
      ++i;
    }
    size_t start = i;
    unsigned long n = 0;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9' && i - start < 9) n = n * 10 + (s[i++] - L'0');
    if (i == start) return std::nullopt;
    v[part] = static_cast<unsigned>(n);
  }
  if (i != s.size()) return std::nullopt;
  return v;
}

bool usableVersion(const std::wstring& version) {
  auto v = parseVersion(version);
  return v && *v >= kMinimumVersion;
}

// ClientState\{channel} "EBWebView": the full folder of the installed version, whose
// name is the version [open][go][webview], read in the 32-bit view [open][go][webview].
std::optional<WebViewRuntime> fromClientState(HKEY root, const wchar_t* channel) {
  auto folder = readString(root, KEY_WOW64_32KEY, std::wstring(kClientState) + channel, L"EBWebView");
  if (!folder) return std::nullopt;
  std::wstring trimmed = trimSeparators(*folder);
  std::wstring version = trimmed.substr(trimmed.find_last_of(L"\\/") + 1);
  if (!usableVersion(version) || !isFile(dllIn(trimmed))) return std::nullopt;
  return WebViewRuntime{version, dllIn(trimmed), wv2::kRuntimeInstalled};
}

// Clients\{channel} "pv", the installed version [detect] (missing, empty or 0.0.0.0
// when none is), beside "location", the folder that holds one folder per version,
// which per-user installations are reported to write. The documented places are the
// 32-bit view under the machine and the user's own key [detect]; the 64-bit view is
// read after it.
std::optional<WebViewRuntime> fromClients(HKEY root, const wchar_t* channel) {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    const std::wstring key = std::wstring(kClients) + channel;
    auto version = readString(root, view, key, L"pv");
    auto location = readString(root, view, key, L"location");
    if (!version || !location || location->empty() || !usableVersion(*version)) continue;
    std::wstring dll = dllIn(trimSeparators(*location) + L"\\" + *version);
    if (isFile(dll)) return WebViewRuntime{*version, dll, wv2::kRuntimeInstalled};
  }
  return std::nullopt;
}

// Reversed channel order (Canary first) when WEBVIEW2_RELEASE_CHANNEL_PREFERENCE or the
// ReleaseChannelPreference policy is 1 [api][policy]; the environment before the
// policy [open].
bool canaryFirst() {
  if (auto env = environment(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE")) return *env == L"1";
  auto v = policy(L"ReleaseChannelPreference", [](HKEY root, const std::wstring& key, const wchar_t* name) {
    if (auto s = readString(root, 0, key, name)) return std::optional<bool>(*s == L"1");
    if (auto n = readNumber(root, key, name)) return std::optional<bool>(*n == 1);
    return std::optional<bool>();
  });
  return v.value_or(false);
}

// The version a fixed-version runtime's DLL states: its ProductVersion text [open][go],
// else its file version numbers.
std::wstring fileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return L"";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return L"";
  wchar_t* text = nullptr;
  UINT len = 0;
  if (VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", reinterpret_cast<void**>(&text),
                     &len) &&
      text != nullptr && len > 1)
    return std::wstring(text, wcsnlen(text, len));
  VS_FIXEDFILEINFO* info = nullptr;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr) return L"";
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
         L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

bool isAbsolute(const std::wstring& p) {
  if (p.size() >= 2 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/')) return true;
  return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/');
}

// A fixed-version runtime folder, absolute or relative to the executable's folder [api][go][open].
Result<WebViewRuntime> fromFixedFolder(std::wstring folder, const std::string& source) {
  const std::string missing = source + " 指向的文件夹里没有 WebView2 运行时";
  if (!isAbsolute(folder)) {
    std::wstring exe = programPath();
    folder = exe.substr(0, exe.find_last_of(L"\\/") + 1) + folder;
  }
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n > full.size()) {
    full.resize(n);
    n = GetFullPathNameW(folder.c_str(), n, full.data(), nullptr);
  }
  if (n == 0 || n > full.size()) return Error{missing};
  full.resize(n);
  // The browser's own folder is not a WebView2 runtime [api].
  std::wstring lower = full + L"\\";
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower.find(L"\\edge\\application\\") != std::wstring::npos)
    return Error{source + " 指向的是 Edge 浏览器的文件夹，不能当作 WebView2 运行时"};
  std::wstring dll = dllIn(full);
  std::wstring version = isFile(dll) ? fileVersion(dll) : L"";
  if (version.empty()) return Error{missing};
  return WebViewRuntime{version, dll, wv2::kRuntimeFixedFolder};
}

}  // namespace

Result<WebViewRuntime> findWebViewRuntime() {
  // A fixed-version folder named by the environment, else by policy, replaces the
  // installed runtime [api][policy]; the environment is read first [open].
  if (auto folder = environment(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"))
    return fromFixedFolder(*folder, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  auto policyFolder = policy(L"BrowserExecutableFolder", [](HKEY root, const std::wstring& key, const wchar_t* name) {
    auto v = readString(root, 0, key, name);
    return v && !v->empty() ? v : std::nullopt;
  });
  if (policyFolder) return fromFixedFolder(*policyFolder, "策略 BrowserExecutableFolder");

  // Channel by channel; within a channel the machine's installation before the
  // user's [api][go][webview] ([open] reads the user's first), the ClientState folder
  // before the Clients fallback.
  const bool reversed = canaryFirst();
  for (size_t i = 0; i < kChannels.size(); ++i) {
    const wchar_t* channel = kChannels[reversed ? kChannels.size() - 1 - i : i];
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      if (auto r = fromClientState(root, channel)) return *r;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      if (auto r = fromClients(root, channel)) return *r;
  }
  return Error{"没有找到 WebView2 运行时"};
}

}  // namespace orvel
