#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/process.h"
#include "support/tempdir.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>

#include "platform/win/wide.h"
#endif

namespace orvel::platform {
namespace {

using orvel::testing::TempDir;

TEST(Process, RandomBytesDifferEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto bytes = randomBytes(32);
    ASSERT_TRUE(bytes.ok()) << bytes.errorText();
    ASSERT_EQ(bytes->size(), 32u);
    seen.insert(*bytes);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_NE(*seen.begin(), std::string(32, '\0'));
}

TEST(Process, AliveMeansThereNow) {
  EXPECT_TRUE(processAlive(currentProcessId()));
  EXPECT_FALSE(processAlive(2000000000));
  EXPECT_FALSE(processAlive(0));
  EXPECT_FALSE(processAlive(-1));
}

#ifdef _WIN32
// The file's own access list: protected from inheritance, one entry, for this account.
void expectUserOnly(const std::string& path) {
  // Wine keeps no access list of its own on a file (it answers with a default one), so
  // there is nothing to check there; on Windows the list is the file's own.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) GTEST_SKIP() << "Wine keeps no file access lists";
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::wstring wide = win::widen(path);
  ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char buffer[512];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid));
  LocalFree(sd);
}
#else
void expectUserOnly(const std::string& path) { EXPECT_EQ(fileMode(path), 0600u); }
#endif

TEST(Process, AUserOnlyWriteIsReadableByThisAccountAlone) {
  TempDir dir;
  const std::string fresh = dir / "fresh.json";
  const std::string wider = dir / "wider.json";
  ASSERT_TRUE(writeFileAtomic(wider, "old", 0644));
  for (const std::string& path : {fresh, wider}) {
    ASSERT_TRUE(writeUserOnlyFile(path, "secret text")) << path;
    EXPECT_EQ(*readFile(path), "secret text");
    expectUserOnly(path);
  }
}

}  // namespace
}  // namespace orvel::platform
