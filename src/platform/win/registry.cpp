// Windows side of the registry reads.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win/wide.h"

namespace orvel::platform {

std::vector<std::string> registryValueNames(const std::string& key) {
  std::vector<std::string> names;
  const std::size_t slash = key.find('\\');
  if (slash == std::string::npos) return names;
  const std::string root = key.substr(0, slash);
  HKEY top = root == "HKLM" ? HKEY_LOCAL_MACHINE : root == "HKCU" ? HKEY_CURRENT_USER : nullptr;
  if (!top) return names;
  HKEY opened = nullptr;
  // Policies sit on the shared part of the registry; the 64-bit view is the one
  // 64-bit clients read.
  if (RegOpenKeyExW(top, win::widen(key.substr(slash + 1)).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
      ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];  // the longest value name the registry allows, and its end
    DWORD length = sizeof(name) / sizeof(name[0]);
    const LONG got = RegEnumValueW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (got == ERROR_NO_MORE_ITEMS || got != ERROR_SUCCESS) break;
    names.push_back(win::narrow(name, length));
  }
  RegCloseKey(opened);
  return names;
}

}  // namespace orvel::platform
