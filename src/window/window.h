// The native window: a frameless, resizable top-level window whose whole client area
// belongs to the web view. The page asks for window actions through the API; they
// reach the window as private messages posted to its thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "api/window_link.h"
#include "window/webview2.h"

namespace orvel {

inline constexpr const char* kWindowTitle = "Orvel 接入导入器";
inline constexpr const wchar_t* kWindowClass = L"OrvelOnboardWnd";
inline constexpr DWORD kWindowStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                      WS_MAXIMIZEBOX;  // 0x820F0000

// Private messages, posted by perform.
inline constexpr UINT kMsgMinimize = WM_APP + 1;
inline constexpr UINT kMsgMaximize = WM_APP + 2;
inline constexpr UINT kMsgClose = WM_APP + 3;
inline constexpr UINT kMsgHitTest = WM_APP + 4;  // wParam: the hit-test code of a drag or resize

// The hit-test code that starts the system's move or size loop; 0 for an action or
// edge outside the window's tables.
WPARAM hitTestFor(const std::string& action, const std::string& edge);

class winCtl : public WindowLink {
 public:
  // Set on the window's thread while a server thread may already call perform.
  std::atomic<HWND> hwnd{nullptr};
  wv2::IController* web = nullptr;
  unsigned dpi = 96;
  mutable std::mutex mu;  // guards web, ready, roundOK, roundDecided, active
  bool ready = false;
  bool roundOK = false;
  bool roundDecided = false;
  bool active = false;

  // The corner-preference call; tests put a refusing one here to see the region
  // fallback on systems whose DWM accepts the preference.
  HRESULT (*setWindowAttribute)(HWND, DWORD, LPCVOID, DWORD) = nullptr;

  winCtl();
  bool createWindow();
  void perform(const std::string& action, const std::string& edge) override;
  bool isActive() const override;
  void setActive(bool value);
  bool isReady() const;
  // Marks the web view as embedded.
  void setWeb(wv2::IController* controller);
  void resizeWeb();
  void applyDwmRound();
  void applyRoundRegion();
};

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void toggleMax(HWND hwnd);
bool monitorInfo(HWND hwnd, MONITORINFO& out);
// The system's light or dark app setting, read anew on every call.
bool appsUseDark();
COLORREF windowBGR(bool dark);
// Large and small icon of the executable at `exePath` (the running one when empty).
std::pair<HICON, HICON> appIcons(const std::wstring& exePath = L"");

void messageBox(const std::string& title, const std::string& text);
int messageBoxOKCancel(const std::string& title, const std::string& text);

// A web view call failed after start-up: the process ends with status 1.
[[noreturn]] void webViewFailed();

}  // namespace orvel
