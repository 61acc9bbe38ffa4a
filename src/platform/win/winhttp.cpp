// The HTTP client on Windows: WinHTTP, so the system's TLS and proxy settings apply.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http_internal.h"
#include "platform/win/wide.h"

namespace orvel::platform::detail {

namespace {

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::string failure(const ParsedURL& url, DWORD code, bool timedOut) {
  const std::string where = url.host + ":" + std::to_string(url.port);
  if (timedOut || code == ERROR_WINHTTP_TIMEOUT) return "请求 " + where + " 超时";
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "连接 " + where + " 失败";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "找不到主机 " + url.host;
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "与 " + where + " 的 TLS 连接不安全或证书无效";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "与 " + where + " 的连接中断";
    default:
      return "请求 " + where + " 失败（错误 " + std::to_string(code) + "）";
  }
}

}  // namespace

Result<RawReply> rawRequest(const std::string& method, const ParsedURL& url,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body, Clock::time_point deadline, std::size_t maxBody) {
  auto remainingMs = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(ms < 1 ? 1 : ms);
  };
  Handle session;
  session.h = WinHttpOpen(L"orvel-onboard/1.0", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h)
    session.h = WinHttpOpen(L"orvel-onboard/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) return Error{failure(url, GetLastError(), false)};
  int ms = remainingMs();
  WinHttpSetTimeouts(session.h, ms, ms, ms, ms);

  Handle connect;
  connect.h = WinHttpConnect(session.h, win::widen(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0);
  if (!connect.h) return Error{failure(url, GetLastError(), false)};

  HINTERNET request = WinHttpOpenRequest(connect.h, win::widen(method).c_str(), win::widen(url.target).c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0);
  if (!request) return Error{failure(url, GetLastError(), false)};
  // Redirects are followed by the caller, which decides where the key may go.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  // One request per call: nothing to keep the connection open for.
  DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive, sizeof noKeepAlive);
  // The wait for the status line has a limit of its own; Wine's WinHTTP neither takes
  // it from the session nor gives up that wait when the handle is closed.
  DWORD responseWait = static_cast<DWORD>(remainingMs());
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseWait, sizeof responseWait);

  // The deadline covers the whole exchange: closing the request handle cancels a
  // call that is still waiting.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> timedOut{false};
  std::atomic<bool> closed{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_until(lock, deadline, [&] { return finished; })) {
      timedOut = true;
      closed = true;
      WinHttpCloseHandle(request);
    }
  });
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      finished = true;
    }
    cv.notify_all();
    watchdog.join();
    if (!closed) WinHttpCloseHandle(request);
  };

  std::wstring headerText;
  for (const auto& [k, v] : headers) headerText += win::widen(k + ": " + v + "\r\n");
  RawReply reply;
  DWORD err = 0;
  // The body is small (a request of ours), so it goes whole with the headers.
  LPVOID data = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
  const DWORD length = static_cast<DWORD>(body.size());
  bool ok = WinHttpSendRequest(request, headerText.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headerText.c_str(),
                               static_cast<DWORD>(-1L), data, length, length, 0) &&
            WinHttpReceiveResponse(request, nullptr);
  if (!ok) {
    err = GetLastError();
    finish();
    return Error{failure(url, err, timedOut)};
  }
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  reply.status = static_cast<int>(status);
  DWORD locLen = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &locLen,
                      WINHTTP_NO_HEADER_INDEX);
  if (locLen > 0) {
    std::wstring loc(locLen / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, loc.data(), &locLen,
                            WINHTTP_NO_HEADER_INDEX)) {
      loc.resize(locLen / sizeof(wchar_t));
      reply.location = win::narrow(loc);
    }
  }
  char buf[65536];
  while (reply.body.size() < maxBody) {
    // Wait for each piece only as long as the deadline allows, so a reply that trickles
    // in ends on time even where closing the handle does not interrupt a read.
    if (Clock::now() >= deadline) timedOut = true;
    DWORD wait = static_cast<DWORD>(remainingMs());
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    DWORD avail = 0;
    if (timedOut || !WinHttpQueryDataAvailable(request, &avail)) {
      err = GetLastError();
      if (timedOut || Clock::now() >= deadline || err == ERROR_WINHTTP_TIMEOUT) {
        finish();
        return Error{failure(url, err, true)};
      }
      break;  // a failure while reading keeps what arrived
    }
    if (avail == 0) break;
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>({sizeof buf, maxBody - reply.body.size(), avail}));
    if (!WinHttpReadData(request, buf, want, &n)) {
      err = GetLastError();
      if (timedOut) {
        finish();
        return Error{failure(url, err, true)};
      }
      break;
    }
    if (n == 0) break;
    reply.body.append(buf, n);
  }
  finish();
  return reply;
}

}  // namespace orvel::platform::detail
