#include "app/server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "api/http.h"
#include "api/router.h"
#include "app/instance.h"
#include "platform/http_server.h"
#include "platform/platform.h"

namespace orvel {

namespace {
std::atomic<platform::HttpServer*> serving{nullptr};
constexpr std::chrono::seconds kFinishLimit{5};
}  // namespace

Result<std::string> startServer(int port) {
  // The server lives as long as the process.
  auto* server = new platform::HttpServer();
  server->setReadTimeout(10);
  Status listening = server->listen("127.0.0.1", port);
  if (!listening) {
    delete server;
    return listening.error();
  }
  const int actual = server->port();
  server->setMaxBody(kMaxRequestBody);
  server->setGate(newGate(actual));
  server->start(newMux(actual),
                [](const std::string& reason) { platform::writeStderr("服务异常： " + reason + "\n"); });
  serving = server;
  return "http://127.0.0.1:" + std::to_string(actual) + "/";
}

void finishServing() {
  if (platform::HttpServer* server = serving.load()) (void)server->waitIdle(kFinishLimit);
}

void openURL(const std::string& url) {
  if (!platform::openBrowser(url))
    platform::writeStderr("没能打开浏览器（这台机器可能没有图形桌面或默认浏览器）。请在浏览器里打开：" + url + "\n");
}

void runServer(int port, bool noBrowser) {
  auto claim = claimInstance(kInstanceWait);
  if (!claim) {
    platform::writeStderr("起服务失败： " + claim.errorText() + "\n");
    std::exit(1);
  }
  if (const auto& holder = *claim) {
    // The data folder's program is already running: its page is the one to use.
    platform::writeStdout("orvel-onboard // 中转站接入导入器（网页模式）\n");
    platform::writeStdout("界面地址： " + holder->url + "\n");
    platform::writeStdout("这个数据目录已有 orvel-onboard 在运行（进程 " + std::to_string(holder->pid) +
                          "），已转到它的界面；本次不再另起服务。\n");
    if (!noBrowser) openURL(holder->url);
    std::exit(0);
  }
  auto address = startServer(port);
  if (!address) {
    platform::writeStderr("起服务失败： " + address.errorText() + "\n");
    std::exit(1);
  }
  // A later start that cannot find us would wait and then give up; that costs time only.
  (void)publishInstance(*address);
  platform::writeStdout("orvel-onboard // 中转站接入导入器（网页模式）\n");
  platform::writeStdout("界面地址： " + *address + "\n");
  platform::writeStdout("保持本窗口开启；用完直接关窗口或 Ctrl+C 退出。\n");
  if (!noBrowser) openURL(*address);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace orvel
