// The one translation unit that includes cpp-httplib: the loopback server on every
// platform and, off Windows, the HTTP client.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "platform/http_internal.h"
#include "platform/http_server.h"
#include "platform/platform.h"

namespace orvel::platform {

namespace {

bool equalsFold(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int lastSocketError() {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

std::string bindFailureText(const std::string& host, int port, int err) {
  std::string reason;
#ifdef _WIN32
  if (err == WSAEADDRINUSE) reason = "端口已被占用";
  else if (err == WSAEACCES) reason = "没有权限使用该端口";
#else
  if (err == EADDRINUSE) reason = "端口已被占用";
  else if (err == EACCES) reason = "没有权限使用该端口";
#endif
  if (reason.empty()) reason = "无法监听（错误 " + std::to_string(err) + "）";
  return "listen tcp " + host + ":" + std::to_string(port) + ": " + reason;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (equalsFold(k, name)) return v;
  return "";
}

bool HttpRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsFold(h.first, name); });
}

std::string HttpRequest::queryParam(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? "" : it->second;
}

void HttpResponse::setHeader(const std::string& name, const std::string& value) {
  for (auto& [k, v] : headers)
    if (equalsFold(k, name)) {
      v = value;
      return;
    }
  headers.emplace_back(name, value);
}

std::string HttpResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (equalsFold(k, name)) return v;
  return "";
}

struct HttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> finished{false};
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  // A port that another program listens on must be refused, not shared
  // (the library's default adds SO_REUSEPORT).
  impl_->server.set_socket_options([](socket_t sock) {
    int yes = 1;
#ifdef _WIN32
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
#endif
  });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setReadTimeout(int seconds) { impl_->server.set_read_timeout(seconds, 0); }

Status HttpServer::listen(const std::string& host, int port) {
  int bound = -1;
  if (port == 0) {
    bound = impl_->server.bind_to_any_port(host);
  } else if (impl_->server.bind_to_port(host, port)) {
    bound = port;
  }
  if (bound < 0) return Error{bindFailureText(host, port, lastSocketError())};
  impl_->port = bound;
  return okStatus();
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::start(Handler handler, std::function<void(const std::string&)> onError) {
  auto serve = [handler](const httplib::Request& hreq, httplib::Response& hres) {
    HttpRequest req;
    req.method = hreq.method;
    req.path = hreq.path;
    req.body = hreq.body;
    for (const auto& [k, v] : hreq.params) req.query.emplace(k, v);
    for (const auto& [k, v] : hreq.headers)
      if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
        req.headers.emplace_back(k, v);
    HttpResponse res;
    handler(req, res);
    hres.status = res.status;
    std::string contentType;
    for (const auto& [k, v] : res.headers) {
      if (equalsFold(k, "Content-Type")) contentType = v;
      else hres.set_header(k, v);
    }
    if (res.stream) {
      auto stream = res.stream;
      hres.set_chunked_content_provider(contentType, [stream](size_t, httplib::DataSink& sink) {
        stream([&sink](std::string_view piece) { return sink.is_writable() && sink.write(piece.data(), piece.size()); });
        sink.done();
        return true;
      });
    } else if (!res.body.empty() || !contentType.empty()) {
      hres.set_content(res.body, contentType.c_str());
    }
  };
  // The request body is read only after the pre-routing step, so the methods the
  // library routes itself go through its method handlers; any other method is
  // answered straight away (without a body).
  const std::string any = ".*";
  impl_->server.Get(any, serve);
  impl_->server.Post(any, serve);
  impl_->server.Put(any, serve);
  impl_->server.Delete(any, serve);
  impl_->server.Options(any, serve);
  impl_->server.Patch(any, serve);
  impl_->server.set_pre_routing_handler([serve](const httplib::Request& hreq, httplib::Response& hres) {
    for (const char* routed : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"})
      if (hreq.method == routed) return httplib::Server::HandlerResponse::Unhandled;
    serve(hreq, hres);
    return httplib::Server::HandlerResponse::Handled;
  });
  impl_->thread = std::thread([this, onError] {
    bool ok = impl_->server.listen_after_bind();
    impl_->finished = true;
    if (!ok && !impl_->stopping && onError) onError("服务停止");
  });
}

void HttpServer::stop() {
  if (!impl_) return;
  impl_->stopping = true;
  if (impl_->thread.joinable()) {
    // A stop that comes before the serving loop has begun would be lost.
    for (int i = 0; i < 2000 && !impl_->server.is_running() && !impl_->finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

#ifndef _WIN32
namespace detail {

namespace {
std::string clientErrorText(httplib::Error err, const ParsedURL& url, bool timedOut) {
  const std::string where = url.host + ":" + std::to_string(url.port);
  if (timedOut) return "请求 " + where + " 超时";
  switch (err) {
    case httplib::Error::Connection:
      return "连接 " + where + " 失败";
    case httplib::Error::ConnectionTimeout:
      return "连接 " + where + " 超时";
    case httplib::Error::Read:
      return "读取 " + where + " 的回复失败";
    case httplib::Error::Write:
      return "向 " + where + " 发送请求失败";
    case httplib::Error::SSLConnection:
      return "与 " + where + " 的 TLS 握手失败";
    case httplib::Error::SSLServerVerification:
      return where + " 的证书校验失败";
    default:
      return "请求 " + where + " 失败（" + httplib::to_string(err) + "）";
  }
}
}  // namespace

Result<RawReply> rawGet(const ParsedURL& url, const std::vector<std::pair<std::string, std::string>>& headers,
                        Clock::time_point deadline, std::size_t maxBody) {
  auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (remaining.count() <= 0) return Error{clientErrorText(httplib::Error::Unknown, url, true)};
  const std::string hostPart = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  httplib::Client cli(url.scheme + "://" + hostPart + ":" + std::to_string(url.port));
  cli.set_follow_location(false);
  cli.set_keep_alive(false);
  cli.set_connection_timeout(remaining);
  cli.set_read_timeout(remaining);
  cli.set_write_timeout(remaining);

  // The deadline covers the whole exchange, a slowly trickling reply included.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_until(lock, deadline, [&] { return finished; })) {
      timedOut = true;
      cli.stop();
    }
  });

  httplib::Headers hdrs;
  for (const auto& [k, v] : headers) hdrs.emplace(k, v);
  RawReply reply;
  bool capped = false;
  auto res = cli.Get(
      url.target, hdrs,
      [&](const httplib::Response& r) {
        reply.status = r.status;
        reply.location = r.get_header_value("Location");
        return true;
      },
      [&](const char* data, size_t len) {
        if (timedOut) return false;
        size_t room = maxBody - reply.body.size();
        reply.body.append(data, std::min(room, len));
        if (len >= room) {
          capped = true;
          return false;
        }
        return true;
      });
  {
    std::lock_guard<std::mutex> lock(mu);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  if (capped && reply.status != 0) return reply;
  if (timedOut) return Error{clientErrorText(httplib::Error::Unknown, url, true)};
  if (!res) {
    // A failure while reading the body keeps what arrived, as a truncated reply.
    if (reply.status != 0 && res.error() == httplib::Error::Read) return reply;
    return Error{clientErrorText(res.error(), url, false)};
  }
  reply.status = res->status;
  return reply;
}

}  // namespace detail
#endif

}  // namespace orvel::platform
