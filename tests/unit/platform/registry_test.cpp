// The registry's value names, read from a real key (Windows; under Wine on CI).
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace orvel {
namespace {

TEST(Registry, ValueNamesOfAKeyOnly) {
  const std::wstring sub = L"Software\\OrvelTest-" + std::to_wstring(GetCurrentProcessId()) + L"\\Policies";
  const std::string key = "HKCU\\Software\\OrvelTest-" + std::to_string(GetCurrentProcessId()) + "\\Policies";
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                            &made, nullptr),
            ERROR_SUCCESS);
  const wchar_t secret[] = L"sk-not-read";
  for (const wchar_t* name : {L"inferenceProvider", L"\u5bc6\u94a5"})
    ASSERT_EQ(RegSetValueExW(made, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(secret), sizeof(secret)), ERROR_SUCCESS);
  RegCloseKey(made);

  std::vector<std::string> names = platform::registryValueNames(key);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"inferenceProvider", "\xE5\xAF\x86\xE9\x92\xA5"}));
  EXPECT_TRUE(platform::registryValueNames(key + "\\Absent").empty());
  EXPECT_TRUE(platform::registryValueNames("HKXX\\Software").empty()) << "an unknown root";
  EXPECT_TRUE(platform::registryValueNames("HKCU").empty()) << "a root alone";

  RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\OrvelTest-" + std::to_wstring(GetCurrentProcessId())).c_str());
  EXPECT_TRUE(platform::registryValueNames(key).empty()) << "a key that is gone";
}

}  // namespace
}  // namespace orvel
#endif
