// There is no per-user data protection service to rely on here, and the key must
// never be stored in the clear: protecting simply fails, so the key is not kept.
#include "platform/platform.h"

namespace orvel::platform {

Result<std::string> protectSecret(const std::string&) {
  return Error{"此系统没有按用户加密的保存方式，密钥不会被记住"};
}

Result<std::string> unprotectSecret(const std::string&) {
  return Error{"此系统没有按用户加密的保存方式，无法读取已保存的密钥"};
}

bool canProtectSecrets() { return false; }

}  // namespace orvel::platform
