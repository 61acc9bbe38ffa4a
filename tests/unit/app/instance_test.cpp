#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "api/router.h"
#include "app/instance.h"
#include "formats/json.h"
#include "platform/http_server.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using orvel::testing::IsolatedHome;

// No process has this identifier on either system.
constexpr long kEndedPid = 2000000000;

std::string recordPath(const IsolatedHome& env) { return platform::join(env.data(), "instance.json"); }

TEST(Instance, OneHolderPerDataFolderAndTheHolderIsNamed) {
  IsolatedHome env;
  // The first claim takes the data folder's lock and names this process at once.
  auto first = claimInstance(0ms);
  ASSERT_TRUE(first.ok()) << first.errorText();
  EXPECT_FALSE(first->has_value());
  auto record = parseJSON(orvel::testing::readText(recordPath(env)));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["pid"], platform::currentProcessId());
  ASSERT_TRUE(publishInstance("http://127.0.0.1:1/", std::string(64, 'a'), std::string(64, 'b')).ok());
#ifndef _WIN32
  EXPECT_EQ(platform::fileMode(recordPath(env)), 0600u) << "the record holds the page's secret";
#endif

  // Held now (by this process's first claim); the published address does not answer,
  // so no program to hand over to: the error names the holder.
  const std::string pid = "进程 " + std::to_string(platform::currentProcessId());
  auto second = claimInstance(300ms);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.errorText().find(pid), std::string::npos) << second.errorText();
  EXPECT_NE(second.errorText().find("没有应答"), std::string::npos) << second.errorText();

  Status waited = waitForInstanceLock(0ms);
  ASSERT_FALSE(waited.ok());
  EXPECT_NE(waited.errorText().find(pid), std::string::npos) << waited.errorText();
}

TEST(Instance, ARecordOfAProgramThatEndedNamesNobody) {
  IsolatedHome env;
  ASSERT_TRUE(platform::makeDirs(env.data()).ok());
  // Another holder (a second lock on the file) that has not written its record yet,
  // and a record left behind by a program that ended.
  auto held = platform::tryLockFile(platform::join(env.data(), "instance.lock"));
  ASSERT_TRUE(held.ok() && *held);
  ASSERT_TRUE(platform::writeFileAtomic(recordPath(env),
                                        R"({"pid": 2000000000, "url": "http://127.0.0.1:1/", "secret": "s", "nonce": "n"})")
                  .ok());
  const std::string ended = std::to_string(kEndedPid);
  auto claim = claimInstance(0ms);
  ASSERT_FALSE(claim.ok());
  EXPECT_EQ(claim.errorText().find(ended), std::string::npos) << claim.errorText();
  EXPECT_NE(claim.errorText().find("另一个进程"), std::string::npos) << claim.errorText();
  Status waited = waitForInstanceLock(0ms);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.errorText().find(ended), std::string::npos) << waited.errorText();
  EXPECT_NE(waited.errorText().find("另一个进程"), std::string::npos) << waited.errorText();
}

TEST(Instance, ALockThatCannotBeTakenStopsTheStart) {
  IsolatedHome env;
  ASSERT_TRUE(platform::makeDirs(platform::join(env.data(), "instance.lock")).ok());
  auto claim = claimInstance(0ms);
  ASSERT_FALSE(claim.ok()) << "a start that cannot lock must not serve beside another";
  EXPECT_EQ(claim.errorText().rfind("无法锁定数据目录 ", 0), 0u) << claim.errorText();
  EXPECT_NE(claim.errorText().find("本次不启动"), std::string::npos) << claim.errorText();
  Status waited = waitForInstanceLock(0ms);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.errorText().rfind("无法锁定数据目录 ", 0), 0u) << waited.errorText();
}

// The hand-over goes only to the process the record names, alive, holding the lock,
// and answering at the recorded address with the recorded nonce.
TEST(Instance, HandsOverOnlyToTheProgramThatShowsTheNonce) {
  IsolatedHome env;
  ASSERT_TRUE(platform::makeDirs(env.data()).ok());
  auto held = platform::tryLockFile(platform::join(env.data(), "instance.lock"));
  ASSERT_TRUE(held.ok() && *held);

  // Whatever listens on the recorded port: it answers with the pid it read somewhere
  // and the nonce it is told to show; it sees the cookie it was sent.
  std::string shown;
  std::string cookieSeen;
  platform::HttpServer server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.start([&](const platform::HttpRequest& req, platform::HttpResponse& res) {
    cookieSeen = req.header("Cookie");
    res.setHeader("Content-Type", "application/json");
    res.body = renderJSONRecord(Json{{"pid", platform::currentProcessId()}, {"nonce", shown}});
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  const std::string secret(64, 'c');
  const std::string nonce(64, 'd');
  auto record = [&](long pid) {
    ASSERT_TRUE(platform::writeFileAtomic(recordPath(env), renderJSONRecord(Json{{"pid", pid},
                                                                                 {"url", url},
                                                                                 {"secret", secret},
                                                                                 {"nonce", nonce}}))
                    .ok());
  };

  record(platform::currentProcessId());
  for (const std::string& wrong : {std::string(), std::string(64, 'e'), nonce.substr(1)}) {
    shown = wrong;
    auto claim = claimInstance(0ms);
    EXPECT_FALSE(claim.ok()) << "handed over to a server that did not show the nonce: " << wrong;
  }
  shown = nonce;
  auto claim = claimInstance(0ms);
  ASSERT_TRUE(claim.ok()) << claim.errorText();
  ASSERT_TRUE(claim->has_value());
  EXPECT_EQ((*claim)->url, url);
  EXPECT_EQ((*claim)->address(), url + "?token=" + secret);
  EXPECT_EQ(cookieSeen, accessCookieName(server.port()) + "=" + secret);

  // The same answer for a record whose process has ended: nothing is even asked.
  cookieSeen.clear();
  record(kEndedPid);
  EXPECT_FALSE(claimInstance(0ms).ok());
  EXPECT_EQ(cookieSeen, "") << "a record of a program that ended sent its secret to the port";
  server.stop();
}

TEST(Instance, AFileLockHasOneHolder) {
  IsolatedHome env;
  const std::string lock = platform::join(env.data(), "x.lock");
  ASSERT_TRUE(platform::makeDirs(env.data()).ok());
  auto taken = platform::tryLockFile(lock);
  ASSERT_TRUE(taken.ok()) << taken.errorText();
  EXPECT_TRUE(*taken);
  auto again = platform::tryLockFile(lock);
  ASSERT_TRUE(again.ok()) << again.errorText();
  EXPECT_FALSE(*again) << "a second descriptor finds it held";
  auto other = platform::tryLockFile(platform::join(env.data(), "y.lock"));
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(*other) << "another file is another lock";
}

}  // namespace
}  // namespace orvel
