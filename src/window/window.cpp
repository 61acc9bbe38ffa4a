#include "window/window.h"

#include "platform/platform.h"
#include "platform/win/wide.h"
#include "window/late_bound.h"
#include "window/sizing.h"

namespace orvel {

namespace {

constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
constexpr DWORD kCornerRound = 2;        // DWMWCP_ROUND

winCtl* controllerOf(HWND hwnd) { return reinterpret_cast<winCtl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Bound by name too: a system without it still starts, and shows the browser fallback.
UINT dpiForWindow(HWND hwnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn fn = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow"))) : nullptr;
  }();
  return fn ? fn(hwnd) : 0;
}

int frameX() { return GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER); }
int frameY() { return GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER); }

}  // namespace

WPARAM hitTestFor(const std::string& action, const std::string& edge) {
  if (action == "drag") return HTCAPTION;
  if (action != "resize") return 0;
  static const std::pair<const char*, WPARAM> edges[] = {
      {"left", HTLEFT},       {"right", HTRIGHT},       {"top", HTTOP},
      {"topleft", HTTOPLEFT}, {"topright", HTTOPRIGHT}, {"bottom", HTBOTTOM},
      {"bottomleft", HTBOTTOMLEFT}, {"bottomright", HTBOTTOMRIGHT}};
  for (const auto& [name, code] : edges)
    if (edge == name) return code;
  return 0;
}

bool appsUseDark() { return platform::appsUseDark(); }

COLORREF windowBGR(bool dark) { return dark ? RGB(30, 30, 32) : RGB(242, 242, 245); }

std::pair<HICON, HICON> appIcons(const std::wstring& exePath) {
  std::wstring path = exePath;
  if (path.empty()) {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0 || n >= std::size(buf)) return {nullptr, nullptr};
    path.assign(buf, n);
  }
  HICON large = nullptr, small = nullptr;
  late::ExtractIconExW(path.c_str(), 0, &large, &small, 1);
  if (large == nullptr) {
    if (small) DestroyIcon(small);
    return {nullptr, nullptr};
  }
  return {large, small ? small : large};
}

void messageBox(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(title).c_str(), MB_ICONINFORMATION);
}

int messageBoxOKCancel(const std::string& title, const std::string& text) {
  return MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(title).c_str(), MB_ICONINFORMATION | MB_OKCANCEL);
}

void webViewFailed() { ExitProcess(1); }

void toggleMax(HWND hwnd) { ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE); }

bool monitorInfo(HWND hwnd, MONITORINFO& out) {
  out = MONITORINFO{};
  out.cbSize = sizeof out;
  return GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &out) != 0;
}

winCtl::winCtl() : setWindowAttribute(late::DwmSetWindowAttribute) {}

bool winCtl::createWindow() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto [large, small] = appIcons();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = instance;
  wc.hIcon = large;
  wc.hIconSm = small;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = late::CreateSolidBrush(windowBGR(appsUseDark()));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);

  HWND h = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, win::widen(kWindowTitle).c_str(), kWindowStyle, 0, 0, 1080,
                           720, nullptr, nullptr, instance, this);
  if (h == nullptr) return false;
  hwnd = h;
  if (UINT d = dpiForWindow(h); d != 0) dpi = d;
  MONITORINFO mi;
  if (monitorInfo(h, mi)) {
    ScreenRect work{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
    Placement p = windowPlacement(dpi, work);
    SetWindowPos(h, HWND_TOP, p.x, p.y, p.width, p.height, SWP_NOACTIVATE);
  }
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  applyDwmRound();
  return true;
}

void winCtl::perform(const std::string& action, const std::string& edge) {
  const HWND h = hwnd;
  if (h == nullptr) return;
  if (action == "minimize") {
    PostMessageW(h, kMsgMinimize, 0, 0);
  } else if (action == "maximize") {
    PostMessageW(h, kMsgMaximize, 0, 0);
  } else if (action == "close") {
    PostMessageW(h, kMsgClose, 0, 0);
  } else if (WPARAM code = hitTestFor(action, edge); code != 0) {
    PostMessageW(h, kMsgHitTest, code, 0);
  }
}

bool winCtl::isActive() const {
  std::lock_guard<std::mutex> lock(mu);
  return active;
}

void winCtl::setActive(bool value) {
  std::lock_guard<std::mutex> lock(mu);
  active = value;
}

bool winCtl::isReady() const {
  std::lock_guard<std::mutex> lock(mu);
  return ready;
}

void winCtl::setWeb(wv2::IController* controller) {
  std::lock_guard<std::mutex> lock(mu);
  web = controller;
  ready = true;
}

void winCtl::resizeWeb() {
  wv2::IController* w = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!ready) return;
    w = web;
  }
  if (w == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  if (FAILED(w->put_Bounds(client))) webViewFailed();
}

void winCtl::applyDwmRound() {
  const DWORD preference = kCornerRound;
  const bool accepted = setWindowAttribute(hwnd, kCornerPreference, &preference, sizeof preference) == S_OK;
  {
    std::lock_guard<std::mutex> lock(mu);
    roundDecided = true;
    roundOK = accepted;
  }
  if (accepted) late::SetWindowRgn(hwnd, nullptr, TRUE);
}

void winCtl::applyRoundRegion() {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!roundDecided || roundOK) return;
  }
  if (hwnd == nullptr) return;
  if (IsZoomed(hwnd)) {
    late::SetWindowRgn(hwnd, nullptr, TRUE);
    return;
  }
  RECT r{};
  GetWindowRect(hwnd, &r);
  const int d = cornerDiameter(dpi);
  HRGN region = late::CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, d, d);
  // On success the region belongs to the system.
  if (region != nullptr && !late::SetWindowRgn(hwnd, region, TRUE)) DeleteObject(region);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* ctl = static_cast<winCtl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ctl));
    if (ctl) ctl->hwnd = hwnd;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  winCtl* ctl = controllerOf(hwnd);
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (ctl) {
        ctl->resizeWeb();
        ctl->applyRoundRegion();
      }
      return 0;
    case WM_ACTIVATE:
      if (ctl) ctl->setActive(LOWORD(wParam) != WA_INACTIVE);
      break;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETMINMAXINFO: {
      if (!ctl) break;
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      MinSize min = minimumTrackSize(ctl->dpi);
      mmi->ptMinTrackSize = {min.width, min.height};
      MONITORINFO mi;
      if (monitorInfo(hwnd, mi)) {
        const int fx = frameX(), fy = frameY();
        mmi->ptMaxPosition = {mi.rcWork.left - mi.rcMonitor.left - fx, mi.rcWork.top - mi.rcMonitor.top - fy};
        mmi->ptMaxSize = {mi.rcWork.right - mi.rcWork.left + 2 * fx, mi.rcWork.bottom - mi.rcWork.top + 2 * fy};
      }
      return 0;
    }
    case WM_NCCALCSIZE:
      if (!wParam) break;
      // The client area covers the whole window; maximized, the frame that the
      // system pushes past the monitor's edge is left out.
      if (IsZoomed(hwnd)) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        const int fx = frameX(), fy = frameY();
        p->rgrc[0].left += fx;
        p->rgrc[0].top += fy;
        p->rgrc[0].right -= fx;
        p->rgrc[0].bottom -= fy;
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;  // Alt opens no system menu
      break;
    case WM_DPICHANGED:
      if (ctl) {
        ctl->dpi = LOWORD(wParam);
        const RECT* r = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        ctl->applyRoundRegion();
      }
      return 0;
    case kMsgMinimize:
      ShowWindow(hwnd, SW_MINIMIZE);
      // Where SW_MINIMIZE alone is ignored, the system command still minimizes.
      if (!IsIconic(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return 0;
    case kMsgMaximize:
      toggleMax(hwnd);
      if (ctl) ctl->applyRoundRegion();
      return 0;
    case kMsgClose:
      DestroyWindow(hwnd);
      return 0;
    case kMsgHitTest: {
      ReleaseCapture();
      POINT pt{};
      GetCursorPos(&pt);
      SendMessageW(hwnd, WM_NCLBUTTONDOWN, wParam, MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace orvel
