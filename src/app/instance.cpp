#include "app/instance.h"

#include <thread>

#include "formats/json.h"
#include "platform/platform.h"
#include "store/state.h"

namespace orvel {

namespace {

std::string lockPath() { return platform::join(dataDir(), "instance.lock"); }
std::string infoPath() { return platform::join(dataDir(), "instance.json"); }

// What the holder published; nullopt while it has not (it is still starting).
std::optional<InstanceHolder> publishedHolder() {
  auto text = platform::readFile(infoPath());
  if (!text) return std::nullopt;
  auto doc = parseJSON(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* pid = fieldOf(*doc, "pid");
  const Json* url = fieldOf(*doc, "url");
  if (!pid || !pid->is_number_integer() || !url || !url->is_string()) return std::nullopt;
  InstanceHolder h{pid->get<long>(), url->get<std::string>()};
  if (h.url.rfind("http://127.0.0.1:", 0) != 0) return std::nullopt;  // our own server only
  return h;
}

// The published address answers with the published process: a file left by a program
// that ended, or a port now used by something else, does not count.
bool answers(const InstanceHolder& h) {
  platform::HttpGetOptions options;
  options.timeoutMs = 2000;
  options.maxBody = 4096;
  auto reply = platform::httpGet(h.url + "api/instance", options);
  if (!reply || reply->status != 200) return false;
  auto doc = parseJSON(reply->body);
  if (!doc || !doc->is_object()) return false;
  const Json* pid = fieldOf(*doc, "pid");
  return pid && pid->is_number_integer() && pid->get<long>() == h.pid;
}

std::string heldText(const std::optional<InstanceHolder>& h) {
  const std::string who = h ? "进程 " + std::to_string(h->pid) : "另一个进程";
  return "数据目录 " + dataDir() + " 正由另一个 orvel-onboard（" + who + "）使用，它没有应答；请关掉它后再试";
}

}  // namespace

Result<std::optional<InstanceHolder>> claimInstance(std::chrono::milliseconds wait) {
  // Without a data folder there is nothing to lose and nothing to lock: go on alone.
  if (!platform::makeDirs(dataDir(), 0755)) return std::optional<InstanceHolder>{};
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int round = 0;; ++round) {
    auto locked = platform::tryLockFile(lockPath());
    if (!locked || *locked) return std::optional<InstanceHolder>{};
    auto holder = publishedHolder();
    if (holder && answers(*holder)) return holder;
    if (std::chrono::steady_clock::now() >= until || round > 10000) return Error{heldText(holder)};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

Status publishInstance(const std::string& url) {
  Json info{{"pid", platform::currentProcessId()}, {"url", url}};
  return platform::writeFileAtomic(infoPath(), renderJSONRecord(info), 0644);
}

Status waitForInstanceLock(std::chrono::milliseconds wait) {
  if (auto st = platform::makeDirs(dataDir(), 0755); !st) return st;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int round = 0;; ++round) {
    auto locked = platform::tryLockFile(lockPath());
    if (!locked) return locked.error();
    if (*locked) return okStatus();
    if (std::chrono::steady_clock::now() >= until || round > 10000) {
      auto h = publishedHolder();
      const std::string who = h ? "进程 " + std::to_string(h->pid) : "另一个进程";
      return Error{"数据目录 " + dataDir() + " 正由另一个 orvel-onboard（" + who + "）使用"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace orvel
