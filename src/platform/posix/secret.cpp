// The key is kept in the desktop's Secret Service (GNOME Keyring, KWallet) through
// libsecret: our files only name the keyring entry, never hold the key. Where no such
// service answers, protecting fails and the key is not kept at all.
#include <libsecret/secret.h>

#include <mutex>
#include <string>

#include "platform/platform.h"

namespace orvel::platform {

namespace {

constexpr const char* kBlobPrefix = "orvel-secret-service:";
constexpr const char* kNoService = "没有可用的系统密钥环（Secret Service），密钥不会被记住";

// One entry per settings file: a second save replaces the first.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema schema{};
    schema.name = "org.orvel.Onboard.Key";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &s;
}

// libsecret's synchronous calls are taken one at a time: requests run on many threads.
std::mutex& serviceLock() {
  static std::mutex m;
  return m;
}

std::string takeError(GError* error) {
  std::string text = error && error->message ? error->message : "未知错误";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

Result<std::string> protectSecret(const std::string& plain, const std::string& slot) {
  std::lock_guard<std::mutex> hold(serviceLock());
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Orvel 接入助手：中转站密钥",
                                               plain.c_str(), nullptr, &error, "settings", slot.c_str(), nullptr);
  if (!stored) return Error{std::string(kNoService) + "：" + takeError(error)};
  return std::string(kBlobPrefix) + slot;
}

Result<std::string> unprotectSecret(const std::string& blob) {
  if (blob.rfind(kBlobPrefix, 0) != 0) return Error{"密钥不是在本机密钥环里保存的，无法读取"};
  const std::string slot = blob.substr(std::string(kBlobPrefix).size());
  std::lock_guard<std::mutex> hold(serviceLock());
  GError* error = nullptr;
  gchar* found = secret_password_lookup_nonpageable_sync(schema(), nullptr, &error, "settings", slot.c_str(), nullptr);
  if (error) return Error{"读取系统密钥环失败：" + takeError(error)};
  if (!found) return Error{"系统密钥环里没有保存的密钥"};
  std::string key(found);
  secret_password_free(found);
  return key;
}

bool canProtectSecrets() {
  std::lock_guard<std::mutex> hold(serviceLock());
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    if (error) g_error_free(error);
    return false;
  }
  g_object_unref(service);
  return true;
}

}  // namespace orvel::platform
