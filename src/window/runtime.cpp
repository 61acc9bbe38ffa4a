#include "window/runtime.h"

#include <windows.h>

#include <vector>

#include "platform/win/wide.h"

namespace orvel {

namespace {

constexpr wchar_t kClientKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring dllIn(const std::wstring& folder) {
  std::wstring f = folder;
  while (!f.empty() && (f.back() == L'\\' || f.back() == L'/')) f.pop_back();
  return f + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

bool isFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring readString(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return L"";
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return L"";
  return std::wstring(buf.data());
}

// The file version of an executable, as a.b.c.d; "" when it has none.
std::wstring fileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return L"";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return L"";
  VS_FIXEDFILEINFO* info = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &len) || info == nullptr) return L"";
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
         L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

// One registration: its version "pv" and its folder "location", which holds one
// folder per version.
bool fromRegistration(HKEY root, REGSAM view, WebViewRuntime& out) {
  HKEY key;
  if (RegOpenKeyExW(root, kClientKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  std::wstring version = readString(key, L"pv");
  std::wstring location = readString(key, L"location");
  RegCloseKey(key);
  // An uninstalled runtime leaves its registration behind with version 0.0.0.0.
  if (version.empty() || version == L"0.0.0.0" || location.empty()) return false;
  while (!location.empty() && (location.back() == L'\\' || location.back() == L'/')) location.pop_back();
  std::wstring dll = dllIn(location + L"\\" + version);
  if (!isFile(dll)) return false;
  out = {version, dll, wv2::kRuntimeInstalled};
  return true;
}

}  // namespace

Result<WebViewRuntime> findWebViewRuntime() {
  // A fixed-version runtime named by the environment wins, as with Microsoft's loader.
  DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0);
  if (n > 1) {
    std::wstring folder(n, L'\0');
    folder.resize(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.data(), n));
    std::wstring dll = dllIn(folder);
    std::wstring version = fileVersion(folder + L"\\msedgewebview2.exe");
    if (version.empty() || !isFile(dll)) return Error{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 指向的文件夹里没有 WebView2 运行时"};
    return WebViewRuntime{version, dll, wv2::kRuntimeFixedFolder};
  }
  const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
  WebViewRuntime found;
  for (HKEY root : roots)
    for (REGSAM view : views)
      if (fromRegistration(root, view, found)) return found;
  return Error{"没有找到 WebView2 运行时"};
}

}  // namespace orvel
