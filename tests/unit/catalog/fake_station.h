// A relay station served by the test itself on 127.0.0.1: it answers with a set status
// and body (at once, trickled, or never) and records every request it receives.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_server.h"

namespace orvel::testing {

struct StationReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool never = false;            // accept the request and never answer
  std::size_t trickleBytes = 0;  // when set, send the body this many bytes at a time
  int trickleGapMs = 0;          // pause between trickled pieces
};

inline StationReply reply(int status, std::string body) {
  StationReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string authorization;  // "" when the header was not sent
  bool hasAuthorization = false;
};

class FakeStation {
 public:
  explicit FakeStation(StationReply first = StationReply()) : reply_(std::move(first)) {
    Status listening = server_.listen("127.0.0.1", 0);
    if (listening) {
      server_.start([this](const platform::HttpRequest& req, platform::HttpResponse& res) {
        answer(req, res);
      });
    }
  }
  ~FakeStation() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closing_ = true;
    }
    wake_.notify_all();
    server_.stop();
  }
  FakeStation(const FakeStation&) = delete;
  FakeStation& operator=(const FakeStation&) = delete;

  int port() const { return server_.port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  void setReply(StationReply next) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = std::move(next);
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  // Waits up to `ms` or until the station closes; true when it closes.
  bool pause(int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return closing_; });
  }

  void answer(const platform::HttpRequest& req, platform::HttpResponse& res) {
    StationReply r;
    {
      std::lock_guard<std::mutex> lock(mu_);
      SeenRequest seen{req.method, req.path, req.headers, req.header("Authorization"),
                       req.hasHeader("Authorization")};
      seen_.push_back(std::move(seen));
      r = reply_;
    }
    if (r.never) {
      pause(60000);  // released when the station closes
      return;
    }
    res.status = r.status;
    res.setHeader("Content-Type", "application/json");
    for (const auto& [k, v] : r.headers) res.setHeader(k, v);
    if (r.trickleBytes == 0) {
      res.body = r.body;
      return;
    }
    res.stream = [this, r](const std::function<bool(std::string_view)>& write) {
      std::string_view rest = r.body;
      while (!rest.empty()) {
        const std::size_t n = std::min(r.trickleBytes, rest.size());
        if (!write(rest.substr(0, n)) || pause(r.trickleGapMs)) return;
        rest.remove_prefix(n);
      }
    };
  }

  platform::HttpServer server_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool closing_ = false;
  StationReply reply_;
  std::vector<SeenRequest> seen_;
};

}  // namespace orvel::testing
