// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests: it
// exports the environment-creation function, answers the calls the window host
// makes, and writes one line per call to the file named by ORVEL_FAKE_WEBVIEW2_LOG.
// Its "web view" is a child window painted in the default background colour, so a
// screenshot shows what the user would see before the page paints.
//
// ORVEL_FAKE_WEBVIEW2 picks how it behaves:
//   ok (default)       everything succeeds, completions arrive later on the caller's thread
//   fail-environment   the environment's creation completes with an error
//   fail-controller    the controller's creation completes with an error
//   never              the environment's creation never completes
//   refuse             the creating call itself returns an error
//   fail-navigate      Navigate returns an error
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "window/webview2.h"

using namespace orvel::wv2;

namespace {

std::string utf8(const wchar_t* w) {
  if (w == nullptr) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void record(const std::string& line) {
  std::string path = env("ORVEL_FAKE_WEBVIEW2_LOG");
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

bool mode(const char* m) {
  std::string v = env("ORVEL_FAKE_WEBVIEW2");
  return v == m || (v.empty() && std::string(m) == "ok");
}

template <class I>
class Object : public I {
 public:
  explicit Object(std::initializer_list<IID> iids) : iids_(iids) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    for (const IID& iid : iids_)
      if (IsEqualIID(riid, iid) || IsEqualIID(riid, IID_IUnknown)) {
        *out = static_cast<I*>(this);
        this->AddRef();
        return S_OK;
      }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // the fakes live for the process

 private:
  std::vector<IID> iids_;
  std::atomic<ULONG> refs_{1};
};

#define NOTIMPL(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

class Settings : public Object<ISettings> {
 public:
  Settings() : Object({kIID_Settings}) {}
  NOTIMPL(get_IsScriptEnabled, BOOL*)
  NOTIMPL(put_IsScriptEnabled, BOOL)
  NOTIMPL(get_IsWebMessageEnabled, BOOL*)
  NOTIMPL(put_IsWebMessageEnabled, BOOL)
  NOTIMPL(get_AreDefaultScriptDialogsEnabled, BOOL*)
  NOTIMPL(put_AreDefaultScriptDialogsEnabled, BOOL)
  NOTIMPL(get_IsStatusBarEnabled, BOOL*)
  NOTIMPL(put_IsStatusBarEnabled, BOOL)
  NOTIMPL(get_AreDevToolsEnabled, BOOL*)
  NOTIMPL(put_AreDevToolsEnabled, BOOL)
  NOTIMPL(get_AreDefaultContextMenusEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    record("contextmenus " + std::to_string(v));
    return S_OK;
  }
  NOTIMPL(get_AreHostObjectsAllowed, BOOL*)
  NOTIMPL(put_AreHostObjectsAllowed, BOOL)
  NOTIMPL(get_IsZoomControlEnabled, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    record("zoomcontrol " + std::to_string(v));
    return S_OK;
  }
};

class WebView : public Object<IWebView> {
 public:
  WebView() : Object({kIID_WebView}) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ISettings** out) override {
    *out = &settings_;
    return S_OK;
  }
  NOTIMPL(get_Source, LPWSTR*)
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("navigate " + utf8(uri));
    return mode("fail-navigate") ? E_FAIL : S_OK;
  }
  NOTIMPL(NavigateToString, LPCWSTR)
  NOTIMPL(add_NavigationStarting, IUnknown*, EventToken*)
  NOTIMPL(remove_NavigationStarting, EventToken)
  NOTIMPL(add_ContentLoading, IUnknown*, EventToken*)
  NOTIMPL(remove_ContentLoading, EventToken)
  NOTIMPL(add_SourceChanged, IUnknown*, EventToken*)
  NOTIMPL(remove_SourceChanged, EventToken)
  NOTIMPL(add_HistoryChanged, IUnknown*, EventToken*)
  NOTIMPL(remove_HistoryChanged, EventToken)
  NOTIMPL(add_NavigationCompleted, IUnknown*, EventToken*)
  NOTIMPL(remove_NavigationCompleted, EventToken)
  NOTIMPL(add_FrameNavigationStarting, IUnknown*, EventToken*)
  NOTIMPL(remove_FrameNavigationStarting, EventToken)
  NOTIMPL(add_FrameNavigationCompleted, IUnknown*, EventToken*)
  NOTIMPL(remove_FrameNavigationCompleted, EventToken)
  NOTIMPL(add_ScriptDialogOpening, IUnknown*, EventToken*)
  NOTIMPL(remove_ScriptDialogOpening, EventToken)
  NOTIMPL(add_PermissionRequested, IUnknown*, EventToken*)
  NOTIMPL(remove_PermissionRequested, EventToken)
  NOTIMPL(add_ProcessFailed, IUnknown*, EventToken*)
  NOTIMPL(remove_ProcessFailed, EventToken)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, IUnknown*) override {
    record("script " + utf8(script));
    return S_OK;
  }

 private:
  Settings settings_;
};

COLORREF gPaint = RGB(255, 0, 255);  // until the host sets a colour: loud magenta

LRESULT CALLBACK surfaceProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = CreateSolidBrush(gPaint);
    FillRect(reinterpret_cast<HDC>(w), &r, b);
    DeleteObject(b);
    return 1;
  }
  return DefWindowProcW(h, msg, w, l);
}

class Controller : public Object<IController2> {
 public:
  Controller() : Object({kIID_Controller, kIID_Controller2}) {}
  HWND parent = nullptr;
  HWND surface = nullptr;
  NOTIMPL(get_IsVisible, BOOL*)
  NOTIMPL(put_IsVisible, BOOL)
  NOTIMPL(get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    record("bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom));
    if (surface == nullptr) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = surfaceProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"FakeWebViewSurface";
      RegisterClassW(&wc);
      surface = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                wc.hInstance, nullptr);
    }
    MoveWindow(surface, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    InvalidateRect(surface, nullptr, TRUE);
    return S_OK;
  }
  NOTIMPL(get_ZoomFactor, double*)
  NOTIMPL(put_ZoomFactor, double)
  NOTIMPL(add_ZoomFactorChanged, IUnknown*, EventToken*)
  NOTIMPL(remove_ZoomFactorChanged, EventToken)
  NOTIMPL(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) override {
    record("focus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
  }
  NOTIMPL(add_MoveFocusRequested, IUnknown*, EventToken*)
  NOTIMPL(remove_MoveFocusRequested, EventToken)
  NOTIMPL(add_GotFocus, IUnknown*, EventToken*)
  NOTIMPL(remove_GotFocus, EventToken)
  NOTIMPL(add_LostFocus, IUnknown*, EventToken*)
  NOTIMPL(remove_LostFocus, EventToken)
  NOTIMPL(add_AcceleratorKeyPressed, IUnknown*, EventToken*)
  NOTIMPL(remove_AcceleratorKeyPressed, EventToken)
  NOTIMPL(get_ParentWindow, HWND*)
  NOTIMPL(put_ParentWindow, HWND)
  NOTIMPL(NotifyParentWindowPositionChanged)
  HRESULT STDMETHODCALLTYPE Close() override {
    record("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(IWebView** out) override {
    *out = &view_;
    return S_OK;
  }
  NOTIMPL(get_DefaultBackgroundColor, Color*)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color c) override {
    record("background " + std::to_string(c.A) + "," + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
           std::to_string(c.B));
    gPaint = RGB(c.R, c.G, c.B);
    if (surface) InvalidateRect(surface, nullptr, TRUE);
    return S_OK;
  }

 private:
  WebView view_;
};

Controller gController;
IEnvironmentCompleted* gEnvDone = nullptr;
IControllerCompleted* gControllerDone = nullptr;

std::string className(HWND h) {
  wchar_t buf[128] = L"";
  GetClassNameW(h, buf, 128);
  return utf8(buf);
}

void CALLBACK finishController(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (mode("fail-controller")) {
    record("controller-completed error");
    gControllerDone->Invoke(E_FAIL, nullptr);
    return;
  }
  record("controller-completed ok");
  gControllerDone->Invoke(S_OK, &gController);
}

class Environment : public Object<IEnvironment> {
 public:
  Environment() : Object({kIID_Environment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, IControllerCompleted* done) override {
    record("controller parent-class=" + className(parent));
    gController.parent = parent;
    done->AddRef();
    gControllerDone = done;
    // Like the runtime, complete later, on the caller's thread.
    SetTimer(nullptr, 0, 100, finishController);
    return S_OK;
  }
};

Environment gEnvironment;

void CALLBACK finishEnvironment(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (mode("fail-environment")) {
    record("environment-completed error");
    gEnvDone->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    return;
  }
  record("environment-completed ok");
  gEnvDone->Invoke(S_OK, &gEnvironment);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool customLoader, RuntimeKind kind, PCWSTR userDataFolder, IUnknown* options, IEnvironmentCompleted* done) {
  std::string target = "(none)", args = "(none)";
  IEnvironmentOptions* o = nullptr;
  if (options && SUCCEEDED(options->QueryInterface(kIID_EnvironmentOptions, reinterpret_cast<void**>(&o)))) {
    LPWSTR v = nullptr;
    if (SUCCEEDED(o->get_TargetCompatibleBrowserVersion(&v))) target = utf8(v);
    CoTaskMemFree(v);
    v = nullptr;
    if (SUCCEEDED(o->get_AdditionalBrowserArguments(&v))) args = utf8(v);
    CoTaskMemFree(v);
    o->Release();
  }
  record("create kind=" + std::to_string(static_cast<int>(kind)) + " userdata=" + utf8(userDataFolder) +
         " target=" + target + " args=" + args);
  if (mode("refuse")) return E_FAIL;
  if (mode("never")) return S_OK;
  done->AddRef();
  gEnvDone = done;
  SetTimer(nullptr, 0, 100, finishEnvironment);
  return S_OK;
}
