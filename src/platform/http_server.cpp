// The one translation unit that includes cpp-httplib: the loopback server on every
// platform and, off Windows, the HTTP client.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

// poll(), not select(): a flood of connections takes descriptors past select()'s limit.
#ifndef _WIN32
#define CPPHTTPLIB_USE_POLL
#endif
// The library's backlog of 5 drops connections in a burst (a page's parallel requests
// beside a flood): the client believes it is connected and waits for good.
#define CPPHTTPLIB_LISTEN_BACKLOG 1024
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

namespace {

constexpr std::size_t kDefaultMaxBody = 16u << 20;
// A request's header is a few hundred bytes; this bounds what a client can make the
// server hold before any check has run.
constexpr std::size_t kMaxHeaderBytes = 64u << 10;
// Connections served at once; more wait for a free thread, at most kMaxWaiting of them.
// A waiting connection costs a socket and no thread: room for many, so that under a
// flood a real client whose request comes a little after its connection is not turned
// away before it has had the time to send it.
constexpr std::size_t kMaxConnections = 128;
constexpr std::size_t kMaxWaiting = 512;
// How often a connection waiting for bytes looks whether it was told to make room.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
// How often, between connections, the waiting ones are looked at (microseconds), and
// how often at most while connections keep coming.
constexpr time_t kIdleIntervalUs = 50000;
constexpr auto kLookInterval = std::chrono::milliseconds(100);
// After a reply to a request whose body was left unread, the rest of what the client
// sends is read and dropped for this long, so the reply arrives instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);

// What the handlers of one request tell the connection that carries it. Both run on
// the connection's own thread.
struct Exchange {
  std::string method;       // the client's method, when the library was shown POST instead
  bool closeAfter = false;  // the body was not read: what follows it is no request
  // Header lines with an empty value, which the library drops: a second, empty Host
  // must still count as a second one.
  std::vector<std::string> emptyHeaders;
};
thread_local Exchange* currentExchange = nullptr;

void closeAfterReply() {
  if (currentExchange) currentExchange->closeAfter = true;
}

// How much of its next request a connection has sent: nothing, part of the header, the
// whole header; or the client has gone.
enum class Arrival { gone, silent, header, whole };

// A connection that has just come may not have sent its request yet: for this long it
// is not taken for one that sends nothing.
constexpr auto kGrace = std::chrono::seconds(1);

// Which connection is closed first to make room (the lowest), and which waiting one
// is served first (the highest): one that has gone, one silent past kGrace, one whose
// header is still coming, one just come, one whose whole header is there.
int standing(Arrival seen, std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) {
  switch (seen) {
    case Arrival::gone: return 0;
    case Arrival::silent: return now - since >= kGrace ? 1 : 3;
    case Arrival::header: return 2;
    case Arrival::whole: return 4;
  }
  return 0;
}

// What a socket that has bytes to read holds.
Arrival peekArrival(socket_t sock) {
  // The page's request headers are far shorter; a header that does not end within
  // this is still coming as far as the queue is concerned.
  char peek[8192];
  const ssize_t got = httplib::detail::read_socket(sock, peek, sizeof peek, MSG_PEEK);
  if (got <= 0) return Arrival::gone;
  return std::string_view(peek, static_cast<size_t>(got)).find("\r\n\r\n") != std::string_view::npos
             ? Arrival::whole
             : Arrival::header;
}

Arrival arrivalOf(socket_t sock) {
  const ssize_t ready = httplib::detail::select_read(sock, 0, 0);
  if (ready < 0) return Arrival::gone;
  if (ready == 0) return Arrival::silent;
  return peekArrival(sock);
}

// Which of many sockets have bytes to read, in one system call; false when it failed.
#ifdef _WIN32
using PollFd = WSAPOLLFD;
bool pollNow(std::vector<PollFd>& fds) { return WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), 0) >= 0; }
#else
using PollFd = pollfd;
bool pollNow(std::vector<PollFd>& fds) { return ::poll(fds.data(), fds.size(), 0) >= 0; }
#endif

// Every connection a thread serves. One that is not yet answering a request can be
// closed to make room: when every thread is taken, a new connection closes one of them,
// so that clients that open connections and send nothing, or send a byte at a time,
// cannot keep the page's own requests out. The one that has sent nothing goes first,
// then one whose request header is still coming, then one whose body is still coming
// (the page's requests come whole at once); the oldest of its kind first. A connection
// whose request is being answered is never closed.
struct Connection {
  socket_t sock;
  std::chrono::steady_clock::time_point since;  // start of its current wait
  bool answering = false;
  std::atomic<Arrival> progress{Arrival::silent};  // of its next request
  std::atomic<bool> evicted{false};
};

class Connections {
 public:
  void add(Connection* c) {
    std::lock_guard<std::mutex> lock(mu_);
    live_.push_back(c);
  }
  // Before the socket is closed, so that an eviction never reaches a closed socket.
  void remove(Connection* c) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      live_.erase(std::remove(live_.begin(), live_.end(), c), live_.end());
    }
    idle_.notify_all();
  }
  void setAnswering(Connection* c, bool answering) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      c->answering = answering;
      if (!answering) {
        c->since = std::chrono::steady_clock::now();
        c->progress = Arrival::silent;
      }
    }
    if (!answering) idle_.notify_all();
  }
  bool waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return idle_.wait_for(lock, limit, [&] {
      return std::none_of(live_.begin(), live_.end(), [](const Connection* c) { return c->answering; });
    });
  }
  // Closes connections that are not answering a request (see Connection) until `needed`
  // of them are on their way out, so that as many threads come free.
  void makeRoom(std::size_t needed) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto now = std::chrono::steady_clock::now();
    std::size_t leaving = static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [](const Connection* c) { return c->evicted.load(); }));
    for (; leaving < needed; ++leaving) {
      Connection* oldest = nullptr;
      int lowest = 0;
      for (Connection* c : live_) {
        if (c->answering || c->evicted) continue;
        const int rank = standing(c->progress, c->since, now);
        if (!oldest || rank < lowest || (rank == lowest && c->since < oldest->since)) {
          oldest = c;
          lowest = rank;
        }
      }
      if (!oldest) return;
      oldest->evicted = true;
      // Wakes its thread at once where the system does; the thread also looks at the flag.
#ifdef _WIN32
      shutdown(oldest->sock, SD_BOTH);
#else
      shutdown(oldest->sock, SHUT_RDWR);
#endif
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  std::vector<Connection*> live_;
};

thread_local Connection* currentConnection = nullptr;
thread_local Connections* currentConnections = nullptr;
// Set while the accepting thread asks a task which socket it serves.
thread_local socket_t* capturedSocket = nullptr;

void markAnswering() {
  if (currentConnection && currentConnections) currentConnections->setAnswering(currentConnection, true);
}

bool evicted() { return currentConnection && currentConnection->evicted; }

// Waits up to `wait` for the socket to have bytes, in slices, so that a connection told
// to make room ends quickly: >0 readable, 0 time is up or evicted, <0 an error.
int waitReadable(socket_t sock, std::chrono::microseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int slices = 0; slices < 1000000; ++slices) {
    if (evicted()) return 0;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    left = std::min<std::chrono::microseconds>(left, kWaitSlice);
    const auto us = left.count();
    const ssize_t got =
        httplib::detail::select_read(sock, static_cast<time_t>(us / 1000000), static_cast<time_t>(us % 1000000));
    if (got != 0) return got > 0 ? 1 : -1;
  }
  return 0;
}

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The library's view of one request on a socket. The whole request, header and body,
// must arrive within the read limit counted from its first byte (the library's own
// limit restarts with every byte), and the header must stay under kMaxHeaderBytes; a method the library does not know
// reaches it as POST, so every method is routed and the handler sees the real one.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(httplib::Stream& socket, socket_t sock, time_t readTimeoutSec, Exchange& exchange)
      : socket_(socket),
        sock_(sock),
        readTimeout_(std::chrono::seconds(readTimeoutSec)),
        deadline_(std::chrono::steady_clock::now() + readTimeout_),
        exchange_(exchange) {}

  bool is_readable() const override { return pos_ < buf_.size() || socket_.is_readable(); }
  bool is_writable() const override { return socket_.is_writable(); }
  ssize_t write(const char* ptr, size_t size) override { return socket_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { socket_.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { socket_.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return sock_; }

  ssize_t read(char* ptr, size_t size) override {
    if (methodPending_) {
      methodPending_ = false;
      if (!readMethod()) return -1;
    }
    if (pos_ == buf_.size()) {
      const ssize_t got = fill();
      if (got <= 0) return got;
    }
    size_t n = std::min(size, buf_.size() - pos_);
    if (inHeader_) {
      headerBytes_ += n;
      if (headerBytes_ > kMaxHeaderBytes) return -1;
      headerText_.append(buf_, pos_, n);
    }
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  void headerDone() {
    inHeader_ = false;
    if (currentConnection) currentConnection->progress = Arrival::whole;
    // The header lines as they came, after the request line, up to the blank line.
    const std::size_t end = headerText_.find("\r\n\r\n");
    std::size_t at = headerText_.find("\r\n");
    while (at != std::string::npos && at < end) {
      at += 2;
      const std::size_t eol = headerText_.find("\r\n", at);
      const std::string line = headerText_.substr(at, eol - at);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos && colon > 0 && line.find_first_not_of(" \t", colon + 1) == std::string::npos)
        exchange_.emptyHeaders.push_back(line.substr(0, colon));
      at = eol;
    }
    headerText_.clear();
    headerText_.shrink_to_fit();
  }
  bool hasUnreadBytes() const { return pos_ < buf_.size(); }

 private:
  // Appends what the socket has to buf_ (emptied first when all of it was used):
  // >0 bytes, 0 at the end of the stream, -1 on an error or when time is up.
  ssize_t fill() {
    if (pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    const auto left = deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return -1;
    if (waitReadable(sock_, std::chrono::duration_cast<std::chrono::microseconds>(left)) <= 0) return -1;
    char chunk[16384];
    const ssize_t got = httplib::detail::read_socket(sock_, chunk, sizeof chunk, CPPHTTPLIB_RECV_FLAGS);
    if (got > 0) {
      buf_.append(chunk, static_cast<size_t>(got));
      if (currentConnection && currentConnection->progress == Arrival::silent)
        currentConnection->progress = Arrival::header;
    }
    return got;
  }

  // Reads up to the end of the method and shows the library POST for one it does
  // not route itself.
  bool readMethod() {
    size_t space = std::string::npos;
    while ((space = buf_.find_first_of(" \r\n", pos_)) == std::string::npos && buf_.size() - pos_ < 32)
      if (fill() <= 0) return buf_.size() > pos_;
    if (space == std::string::npos) return true;  // no method the library will accept
    const std::string method = buf_.substr(pos_, space - pos_);
    if (method.empty() || method == "GET" || method == "HEAD" || method == "POST" ||
        !std::all_of(method.begin(), method.end(), isTokenChar))
      return true;
    exchange_.method = method;
    buf_.replace(pos_, method.size(), "POST");
    return true;
  }

  httplib::Stream& socket_;
  socket_t sock_;
  std::chrono::microseconds readTimeout_;
  std::chrono::steady_clock::time_point deadline_;
  Exchange& exchange_;
  std::string buf_;
  size_t pos_ = 0;
  bool methodPending_ = true;
  bool inHeader_ = true;
  size_t headerBytes_ = 0;
  std::string headerText_;
};

// Reads and drops what the client still sends, for a little while, after the write
// side is closed: closing with unread data would reset the connection and the client
// could lose the reply it was sent.
void lingeringClose(socket_t sock) {
#ifdef _WIN32
  shutdown(sock, SD_SEND);
#else
  shutdown(sock, SHUT_WR);
#endif
  const auto until = std::chrono::steady_clock::now() + kLinger;
  char sink[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (httplib::detail::select_read(sock, static_cast<time_t>(left.count() / 1000000),
                                     static_cast<time_t>(left.count() % 1000000)) <= 0)
      break;
    if (httplib::detail::read_socket(sock, sink, sizeof sink, 0) <= 0) break;
  }
}

class LoopbackServer : public httplib::Server {
 public:
  Connections& connections() { return connections_; }
  void serve(socket_t sock) { process_and_close_socket(sock); }

 private:
  // Like the library's keep-alive wait, but a connection told to make room stops at once.
  bool awaitRequest(socket_t sock) {
    return waitReadable(sock, std::chrono::seconds(keep_alive_timeout_sec_)) > 0;
  }

  bool process_and_close_socket(socket_t sock) override {
    if (capturedSocket) {
      *capturedSocket = sock;  // only asked which socket this is (see ConnectionThreads)
      return true;
    }
    Connection conn{sock, std::chrono::steady_clock::now()};
    // A request that came whole while the connection waited for a thread ranks as one
    // being read, from the start: it is the last to be closed to make room.
    const Arrival arrived = arrivalOf(sock);
    conn.progress = arrived == Arrival::gone ? Arrival::silent : arrived;
    connections_.add(&conn);
    currentConnection = &conn;
    currentConnections = &connections_;
    bool linger = false;
    bool ok = false;
    for (std::size_t count = keep_alive_max_count_; svr_sock_ != INVALID_SOCKET && count > 0 && awaitRequest(sock);
         --count) {
      bool closeConnection = count == 1;
      bool connectionClosed = false;
      httplib::detail::SocketStream socket(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                           write_timeout_usec_);
      Exchange exchange;
      RequestStream strm(socket, sock, read_timeout_sec_, exchange);
      currentExchange = &exchange;
      ok = process_request(strm, closeConnection, connectionClosed, [&](httplib::Request&) { strm.headerDone(); });
      currentExchange = nullptr;
      connections_.setAnswering(&conn, false);
      if (exchange.closeAfter || strm.hasUnreadBytes()) {
        connectionClosed = true;
        linger = linger || exchange.closeAfter;
      }
      if (!ok || connectionClosed) break;
    }
    if (linger && !conn.evicted) lingeringClose(sock);
    currentConnection = nullptr;
    currentConnections = nullptr;
    connections_.remove(&conn);
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return ok;
  }

  Connections connections_;
};

// A thread per connection (up to kMaxConnections), so that slow requests, a station
// that does not answer among them, never make the page's own requests wait. Past that a
// new connection waits (at most kMaxWaiting of them). One whose request header has come
// whole (a browser sends its request at once) makes room by closing a connection that
// is not answering (see Connection), and a freed thread takes it first. When too many
// wait, the lowest standing is turned away: gone, silent, a header still coming.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(LoopbackServer& server) : server_(server) {}

  void enqueue(std::function<void()> fn) override {
    // The library hands over a task that serves one socket: learn the socket from it,
    // so that waiting connections can be told apart.
    socket_t sock = INVALID_SOCKET;
    capturedSocket = &sock;
    fn();
    capturedSocket = nullptr;
    if (sock == INVALID_SOCKET) return;
    std::vector<socket_t> turnedAway;
    bool queued = false;
    // What it has sent by now (a connection that waited in the system's queue has its
    // request there already).
    const Arrival seen = arrivalOf(sock);
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (state_->running >= kMaxConnections) {
        queued = true;
        state_->waiting.push_back({sock, std::chrono::steady_clock::now(), seen});
        if (state_->waiting.size() > kMaxWaiting) turnAway(*state_, turnedAway);
      } else {
        ++state_->running;
      }
    }
    for (socket_t s : turnedAway) httplib::detail::close_socket(s);
    if (queued) {
      makeRoom();
      return;
    }
    try {
      std::thread([state = state_, &server = server_, sock] { run(state, server, sock); }).detach();
    } catch (const std::system_error&) {
      run(state_, server_, sock);  // no thread to be had: serve it here
    }
  }

  // Between connections (kIdleIntervalUs): a request that came whole while it waited is
  // let in, even when no other connection comes.
  void on_idle() override { makeRoom(); }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->idle.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  struct Waiting {
    socket_t sock;
    std::chrono::steady_clock::time_point since;
    Arrival seen;  // a whole request stays whole until it is read: not looked at again
  };
  struct State {
    std::mutex mu;
    std::condition_variable idle;
    std::size_t running = 0;
    std::deque<Waiting> waiting;  // oldest first
    std::chrono::steady_clock::time_point lastLook;
  };

  // Looks at every waiting connection, and closes (into `closed`) those that have gone.
  // Unless `now` is asked, at most once every kLookInterval: under a flood this runs for
  // every connection that comes, and each look is a system call per waiting connection
  // (a round trip to the Wine server under Wine).
  static void look(State& state, std::vector<socket_t>& closed, bool now = false) {
    const auto at = std::chrono::steady_clock::now();
    if (!now && at - state.lastLook < kLookInterval) return;
    state.lastLook = at;
    std::vector<PollFd> fds;
    for (const Waiting& w : state.waiting)
      if (w.seen != Arrival::whole) fds.push_back(PollFd{w.sock, POLLIN, 0});
    if (fds.empty() || !pollNow(fds)) return;
    std::size_t i = 0;
    for (auto it = state.waiting.begin(); it != state.waiting.end();) {
      if (it->seen != Arrival::whole) {
        const short got = fds[i++].revents;
        it->seen = got & POLLNVAL ? Arrival::gone : got & (POLLIN | POLLHUP | POLLERR) ? peekArrival(it->sock) : Arrival::silent;
      }
      if (it->seen == Arrival::gone) {
        closed.push_back(it->sock);
        it = state.waiting.erase(it);
      } else {
        ++it;
      }
    }
  }

  // The oldest of the highest (or lowest) standing.
  static std::deque<Waiting>::iterator pick(State& state, bool highest) {
    const auto now = std::chrono::steady_clock::now();
    auto chosen = state.waiting.end();
    int best = 0;
    for (auto it = state.waiting.begin(); it != state.waiting.end(); ++it) {
      const int rank = standing(it->seen, it->since, now);
      if (chosen == state.waiting.end() || (highest ? rank > best : rank < best)) {
        chosen = it;
        best = rank;
      }
    }
    return chosen;
  }

  static socket_t takeOut(State& state, std::deque<Waiting>::iterator it) {
    socket_t sock = it->sock;
    state.waiting.erase(it);
    return sock;
  }

  // For a free thread; INVALID_SOCKET when none waits.
  static socket_t nextToServe(State& state, std::vector<socket_t>& closed) {
    look(state, closed, true);
    auto it = pick(state, true);
    return it == state.waiting.end() ? INVALID_SOCKET : takeOut(state, it);
  }

  // When too many wait. The one to go is looked at again first (the last look may be
  // a few milliseconds old): a request that has come whole meanwhile stays.
  static void turnAway(State& state, std::vector<socket_t>& closed) {
    look(state, closed);
    for (std::size_t tries = 0; state.waiting.size() > kMaxWaiting && tries <= kMaxWaiting + 1; ++tries) {
      auto it = pick(state, false);
      const Arrival was = it->seen;
      if (was != Arrival::whole) it->seen = arrivalOf(it->sock);
      if (it->seen == was || it->seen == Arrival::gone) closed.push_back(takeOut(state, it));
    }
  }

  // A thread for every waiting connection whose request has come whole: as many
  // connections that are not answering one are closed. Connections that send nothing,
  // or a header a byte at a time, close none: they wait for a thread that comes free,
  // or are turned away.
  void makeRoom() {
    std::vector<socket_t> closed;
    std::size_t whole = 0;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (state_->waiting.empty()) return;
      look(*state_, closed);
      whole = static_cast<std::size_t>(std::count_if(state_->waiting.begin(), state_->waiting.end(),
                                                     [](const Waiting& w) { return w.seen == Arrival::whole; }));
    }
    for (socket_t s : closed) httplib::detail::close_socket(s);
    if (whole > 0) server_.connections().makeRoom(whole);
  }

  // The state is shared with the threads, which may still be ending after shutdown().
  static void run(std::shared_ptr<State> state, LoopbackServer& server, socket_t sock) {
    std::vector<socket_t> closed;
    while (sock != INVALID_SOCKET) {
      server.serve(sock);
      {
        std::lock_guard<std::mutex> lock(state->mu);
        sock = nextToServe(*state, closed);
        if (sock == INVALID_SOCKET && --state->running == 0) state->idle.notify_all();
      }
      for (socket_t s : closed) httplib::detail::close_socket(s);
      closed.clear();
    }
  }

  LoopbackServer& server_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

HttpRequest requestOf(const httplib::Request& hreq) {
  HttpRequest req;
  req.method = currentExchange && !currentExchange->method.empty() ? currentExchange->method : hreq.method;
  req.path = hreq.path;
  // Only the URL's query string: the library would add the fields of a form body.
  for (const auto& [k, v] : hreq.params) req.query.emplace(k, v);
  for (const auto& [k, v] : hreq.headers)
    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
      req.headers.emplace_back(k, v);
  if (currentExchange)
    for (const std::string& name : currentExchange->emptyHeaders) req.headers.emplace_back(name, "");
  return req;
}

void putReply(HttpResponse& res, httplib::Response& hres) {
  hres.status = res.status;
  std::string contentType;
  for (const auto& [k, v] : res.headers) {
    if (equalsFold(k, "Content-Type")) contentType = v;
    else hres.set_header(k, v);
  }
  if (res.stream) {
    auto stream = std::move(res.stream);
    hres.set_chunked_content_provider(contentType, [stream](size_t, httplib::DataSink& sink) {
      stream([&sink](std::string_view piece) { return sink.is_writable() && sink.write(piece.data(), piece.size()); });
      sink.done();
      return true;
    });
  } else {
    if (!contentType.empty()) hres.set_header("Content-Type", contentType);
    hres.body = std::move(res.body);
  }
}

// The declared body length; nullopt when there is none or it is not a plain number.
std::optional<std::uint64_t> declaredLength(const httplib::Request& hreq) {
  if (!hreq.has_header("Content-Length")) return std::nullopt;
  const std::string text = hreq.get_header_value("Content-Length");
  if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  return std::stoull(text);
}

bool hasBody(const httplib::Request& hreq) {
  return httplib::detail::is_chunked_transfer_encoding(hreq.headers) ||
         (hreq.has_header("Content-Length") && declaredLength(hreq) != std::uint64_t{0});
}

}  // namespace

struct HttpServer::Impl {
  LoopbackServer server;
  std::thread thread;
  int port = 0;
  std::size_t maxBody = kDefaultMaxBody;
  Gate gate;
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
  impl_->server.new_task_queue = [this] { return new ConnectionThreads(impl_->server); };
  impl_->server.set_idle_interval(0, kIdleIntervalUs);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setReadTimeout(int seconds) { impl_->server.set_read_timeout(seconds, 0); }
void HttpServer::setMaxBody(std::size_t bytes) { impl_->maxBody = bytes; }
void HttpServer::setGate(Gate gate) { impl_->gate = std::move(gate); }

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
  const Gate gate = impl_->gate;
  const std::size_t maxBody = impl_->maxBody;
  auto answer = [handler](const HttpRequest& req, httplib::Response& hres) {
    markAnswering();
    HttpResponse res;
    handler(req, res);
    putReply(res, hres);
  };
  // The gate runs before the body is read: on the client's "Expect: 100-continue"
  // (so a refused client never sends it) and again before routing.
  auto refused = [gate](const httplib::Request& hreq, httplib::Response& hres) {
    if (!gate) return false;
    HttpResponse res;
    if (!gate(requestOf(hreq), res)) return false;
    markAnswering();
    closeAfterReply();
    putReply(res, hres);
    return true;
  };
  impl_->server.set_expect_100_continue_handler([refused, answer, maxBody](const httplib::Request& hreq,
                                                                          httplib::Response& hres) {
    if (refused(hreq, hres)) return hres.status;
    if (auto length = declaredLength(hreq); length && *length > maxBody) {
      HttpRequest req = requestOf(hreq);
      req.bodyTooLarge = true;
      closeAfterReply();
      answer(req, hres);
      return hres.status;
    }
    return 100;
  });
  impl_->server.set_pre_routing_handler([refused](const httplib::Request& hreq, httplib::Response& hres) {
    return refused(hreq, hres) ? httplib::Server::HandlerResponse::Handled
                               : httplib::Server::HandlerResponse::Unhandled;
  });
  // GET and HEAD carry no body the server reads; every other method arrives as POST
  // (see RequestStream), whose body is read here, once, up to the cap.
  impl_->server.Get(".*", [answer](const httplib::Request& hreq, httplib::Response& hres) {
    if (hasBody(hreq)) closeAfterReply();
    answer(requestOf(hreq), hres);
  });
  impl_->server.Post(".*", [answer, maxBody](const httplib::Request& hreq, httplib::Response& hres,
                                             const httplib::ContentReader& reader) {
    HttpRequest req = requestOf(hreq);
    const bool chunked = httplib::detail::is_chunked_transfer_encoding(hreq.headers);
    const std::optional<std::uint64_t> length = declaredLength(hreq);
    if (!chunked && hreq.has_header("Content-Length") && !length) {
      closeAfterReply();
      hres.status = 400;
      return;
    }
    if (!chunked && length && *length > maxBody) {
      req.bodyTooLarge = true;
      closeAfterReply();
    } else if (chunked || (length && *length > 0)) {
      if (length) req.body.reserve(static_cast<size_t>(*length));
      std::size_t seen = 0;
      auto take = [&](const char* data, size_t n, bool keep) {
        seen += n;
        if (seen > maxBody) {
          req.bodyTooLarge = true;
          return false;
        }
        if (keep) req.body.append(data, n);
        return true;
      };
      // A form upload is not a body any route reads; it is counted, not kept.
      const bool read = hreq.is_multipart_form_data()
                            ? reader([](const httplib::MultipartFormData&) { return true; },
                                     [&](const char* data, size_t n) { return take(data, n, false); })
                            : reader([&](const char* data, size_t n) { return take(data, n, true); });
      if (req.bodyTooLarge) {
        req.body.clear();
        req.body.shrink_to_fit();
        closeAfterReply();
      } else if (!read) {
        closeAfterReply();  // the body broke off: no request to answer
        hres.status = 400;
        return;
      }
    }
    answer(req, hres);
  });
  impl_->thread = std::thread([this, onError] {
    bool ok = impl_->server.listen_after_bind();
    impl_->finished = true;
    if (!ok && !impl_->stopping && onError) onError("服务停止");
  });
}

bool HttpServer::waitIdle(std::chrono::milliseconds limit) { return impl_->server.connections().waitIdle(limit); }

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

Result<RawReply> rawRequest(const std::string& method, const ParsedURL& url,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body, Clock::time_point deadline, std::size_t maxBody) {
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

  httplib::Request out;
  out.method = method;
  out.path = url.target;
  for (const auto& [k, v] : headers) out.headers.emplace(k, v);
  out.body = body;
  RawReply reply;
  bool capped = false;
  out.response_handler = [&](const httplib::Response& r) {
    reply.status = r.status;
    reply.location = r.get_header_value("Location");
    return true;
  };
  out.content_receiver = [&](const char* data, size_t len, uint64_t, uint64_t) {
    if (timedOut) return false;
    size_t room = maxBody - reply.body.size();
    reply.body.append(data, std::min(room, len));
    if (len >= room) {
      capped = true;
      return false;
    }
    return true;
  };
  auto res = cli.send(out);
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
