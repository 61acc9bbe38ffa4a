// The API key is kept with the per-user data protection of Windows: only the same
// account on the same machine can read it back.
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "platform/platform.h"
#include "platform/win/wide.h"

namespace orvel::platform {

namespace {

Result<std::string> takeBlob(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

DATA_BLOB blobOf(const std::string& bytes) {
  DATA_BLOB b{};
  b.cbData = static_cast<DWORD>(bytes.size());
  b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return b;
}

}  // namespace

Result<std::string> protectSecret(const std::string& plain, const std::string&) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Error{"加密密钥失败：" + win::errorText(GetLastError())};
  return takeBlob(out);
}

Result<std::string> unprotectSecret(const std::string& blob) {
  DATA_BLOB in = blobOf(blob);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Error{"解密密钥失败：" + win::errorText(GetLastError())};
  return takeBlob(out);
}

bool canProtectSecrets() { return true; }

}  // namespace orvel::platform
