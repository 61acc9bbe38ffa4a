#include "app/instance.h"

#include <thread>

#include "api/router.h"
#include "formats/json.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "store/state.h"

namespace orvel {

namespace {

std::string lockPath() { return platform::join(dataDir(), "instance.lock"); }
std::string infoPath() { return platform::join(dataDir(), "instance.json"); }

// The record holds the secret of the page: this account alone may read it.
Status writeRecord(const Json& info) { return platform::writeUserOnlyFile(infoPath(), renderJSONRecord(info)); }

// Right after the lock is taken: the record names this process, and nothing of a
// program that ended stays behind to be named or handed over to.
void recordHolder() {
  (void)platform::removeFile(infoPath());
  (void)writeRecord(Json{{"pid", platform::currentProcessId()}});
}

std::string textField(const Json& doc, const char* name) {
  const Json* v = fieldOf(doc, name);
  return v && v->is_string() ? v->get<std::string>() : "";
}

// What the holder recorded; nullopt when there is no record, or it names no process.
std::optional<InstanceHolder> recordedHolder() {
  auto text = platform::readFile(infoPath());
  if (!text) return std::nullopt;
  auto doc = parseJSON(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* pid = fieldOf(*doc, "pid");
  if (!pid || !pid->is_number_integer()) return std::nullopt;
  return InstanceHolder{pid->get<long>(), textField(*doc, "url"), textField(*doc, "secret"), textField(*doc, "nonce")};
}

int portOf(const std::string& url) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0 || url.back() != '/') return 0;
  const std::string digits = url.substr(prefix.size(), url.size() - prefix.size() - 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int port = std::stoi(digits);
  return port > 0 && port < 65536 ? port : 0;
}

// The record names a live process whose address answers with the record's nonce: a
// record left by a program that ended, or a port now used by something else (another
// account's server among them), does not count. Only this account can read the nonce.
bool proves(const InstanceHolder& h) {
  const int port = portOf(h.url);
  if (!port || h.secret.empty() || h.nonce.empty() || !platform::processAlive(h.pid)) return false;
  platform::HttpGetOptions options;
  options.timeoutMs = 2000;
  options.maxBody = 4096;
  options.headers = {{"Cookie", accessCookieName(port) + "=" + h.secret}};
  auto reply = platform::httpGet(h.url + "api/instance", options);
  if (!reply || reply->status != 200) return false;
  auto doc = parseJSON(reply->body);
  if (!doc || !doc->is_object()) return false;
  const Json* pid = fieldOf(*doc, "pid");
  return pid && pid->is_number_integer() && pid->get<long>() == h.pid && sameSecret(textField(*doc, "nonce"), h.nonce);
}

// The process the record names, only while it lives: a record of a program that ended
// names nobody.
std::string holderName(const std::optional<InstanceHolder>& h) {
  return h && platform::processAlive(h->pid) ? "进程 " + std::to_string(h->pid) : "另一个进程";
}

Error lockFailed(const std::string& inner) { return Error{"无法锁定数据目录 " + dataDir() + "：" + inner}; }

}  // namespace

std::string InstanceHolder::address() const { return pageAddress(url, secret); }

Result<std::optional<InstanceHolder>> claimInstance(std::chrono::milliseconds wait) {
  // Without a data folder there is nothing to lose and nothing to lock: go on alone.
  if (!platform::makeDirs(dataDir(), 0755)) return std::optional<InstanceHolder>{};
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int round = 0;; ++round) {
    auto locked = platform::tryLockFile(lockPath());
    // Serving without the lock could make two programs of one data folder.
    if (!locked) return Error{lockFailed(locked.errorText()).text + "；为免两个程序同时改写它，本次不启动"};
    if (*locked) {
      recordHolder();
      return std::optional<InstanceHolder>{};
    }
    auto holder = recordedHolder();
    if (holder && proves(*holder)) return holder;
    if (std::chrono::steady_clock::now() >= until || round > 10000)
      return Error{"数据目录 " + dataDir() + " 正由另一个 orvel-onboard（" + holderName(holder) +
                   "）使用，它没有应答；请关掉它后再试"};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

Status publishInstance(const std::string& url, const std::string& secret, const std::string& nonce) {
  return writeRecord(Json{{"pid", platform::currentProcessId()}, {"url", url}, {"secret", secret}, {"nonce", nonce}});
}

Status waitForInstanceLock(std::chrono::milliseconds wait) {
  if (auto st = platform::makeDirs(dataDir(), 0755); !st) return st;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int round = 0;; ++round) {
    auto locked = platform::tryLockFile(lockPath());
    if (!locked) return lockFailed(locked.errorText());
    if (*locked) {
      recordHolder();
      return okStatus();
    }
    if (std::chrono::steady_clock::now() >= until || round > 10000)
      return Error{"数据目录 " + dataDir() + " 正由另一个 orvel-onboard（" + holderName(recordedHolder()) + "）使用"};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace orvel
