#include "window/gui.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "api/window_link.h"
#include "app/instance.h"
#include "app/server.h"
#include "platform/platform.h"
#include "platform/win/wide.h"
#include "store/state.h"
#include "window/runtime.h"
#include "window/webview2.h"
#include "window/window.h"

namespace orvel {

namespace {

// Only tests shorten the start-up watchdog, to see it fire in seconds.
std::chrono::milliseconds watchdogDelay() {
  if (auto v = platform::getEnv("ORVEL_ONBOARD_TEST_WATCHDOG_MS")) {
    char* end = nullptr;
    long ms = std::strtol(v->c_str(), &end, 10);
    if (end != v->c_str() && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(25);
}

// The IUnknown part of the small COM objects the host hands to the runtime: one
// interface besides IUnknown, reference counted, deleted at the last Release.
template <class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& iid) : iid_(iid) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  IID iid_;
  std::atomic<ULONG> refs_{1};
};

// A completion handler: a COM object whose Invoke runs a function.
template <class Interface, class Arg>
class Completion : public ComObject<Interface> {
 public:
  Completion(const IID& iid, std::function<void(HRESULT, Arg*)> fn) : ComObject<Interface>(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Arg* arg) override {
    fn_(result, arg);
    return S_OK;
  }

 private:
  std::function<void(HRESULT, Arg*)> fn_;
};

wchar_t* taskString(const std::wstring& s) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(s.c_str(), s.c_str() + s.size() + 1, out);
  return out;
}

// The environment options: no extra browser arguments, and the runtime we found as
// the version we are compatible with (the runtime refuses an empty one).
class EnvironmentOptions : public ComObject<wv2::IEnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring version)
      : ComObject(wv2::kIID_EnvironmentOptions), version_(std::move(version)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return none(v); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return none(v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    if (v == nullptr) return E_POINTER;
    *v = taskString(version_);
    return *v ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

 private:
  static HRESULT none(LPWSTR* v) {
    if (v == nullptr) return E_POINTER;
    *v = nullptr;
    return S_OK;
  }
  std::wstring version_;
};

// Steps the host through environment and controller creation. A creation that the
// runtime reports as failed ends the process; one that never completes is left to
// the watchdog.
class Embedding {
 public:
  // False when a creating call itself returned failure.
  bool start(const WebViewRuntime& runtime, const std::wstring& userData, HWND hwnd) {
    HMODULE dll = LoadLibraryW(runtime.dll.c_str());
    if (dll == nullptr) return false;
    auto create = reinterpret_cast<wv2::CreateEnvironmentFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, wv2::kCreateEnvironmentExport)));
    if (create == nullptr) return false;
    auto* options = new EnvironmentOptions(runtime.version);
    auto* onEnvironment = new Completion<wv2::IEnvironmentCompleted, wv2::IEnvironment>(
        wv2::kIID_EnvironmentCompleted, [this, hwnd](HRESULT hr, wv2::IEnvironment* env) {
          if (FAILED(hr) || env == nullptr) ExitProcess(1);
          auto* onController = new Completion<wv2::IControllerCompleted, wv2::IController>(
              wv2::kIID_ControllerCompleted, [this](HRESULT hr2, wv2::IController* controller) {
                if (FAILED(hr2) || controller == nullptr) ExitProcess(1);
                controller->AddRef();
                controller_ = controller;
              });
          HRESULT call = env->CreateCoreWebView2Controller(hwnd, onController);
          onController->Release();
          if (FAILED(call)) refused_ = true;
        });
    HRESULT hr = create(true, runtime.kind, userData.c_str(), options, onEnvironment);
    onEnvironment->Release();
    options->Release();
    return SUCCEEDED(hr);
  }
  bool refused() const { return refused_; }
  wv2::IController* controller() const { return controller_; }

 private:
  bool refused_ = false;
  wv2::IController* controller_ = nullptr;
};

// Ends the process with status 1 when a web view call fails.
void must(HRESULT hr) {
  if (FAILED(hr)) webViewFailed();
}

// The window of the program `pid` comes to the front; false when it has none (it
// shows its page in the browser, or its window is not made yet).
bool bringToFront(long pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{static_cast<DWORD>(pid), nullptr};
  EnumWindows(
      [](HWND h, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t cls[64] = {};
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner != s->pid || !GetClassNameW(h, cls, 64) || std::wstring(cls) != kWindowClass) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  // The user just started this process, so it may hand the foreground on.
  SetForegroundWindow(search.found);
  return true;
}

}  // namespace

void runGUI() {
  const std::string title = kWindowTitle;
  auto claim = claimInstance(kInstanceWait);
  if (!claim) {
    messageBox(title, claim.errorText());
    return;
  }
  if (const auto& holder = *claim) {
    // This data folder's program runs already: its window, or its page, is the one to use.
    if (!bringToFront(holder->pid)) openURL(holder->address());
    return;
  }
  auto serving = startServer(0);
  if (!serving) {
    messageBox(title, "本地界面服务起不来：" + serving.errorText());
    return;
  }
  (void)publishInstance(serving->url, serving->secret, serving->nonce);

  auto runtime = findWebViewRuntime();
  if (!runtime) {
    int pressed = messageBoxOKCancel(
        "缺少 WebView2 运行时",
        "本机没有找到 WebView2 运行时（Windows 11 或装过新版 Edge 的机器一般自带）。\n\n"
        "点「确定」用默认浏览器打开配置页面；点「取消」退出。");
    if (pressed != IDOK) return;
    openURL(serving->address());
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }

  auto* ctl = new winCtl();  // lives as long as the process
  setWindowLink(ctl);
  if (!ctl->createWindow()) {
    setWindowLink(nullptr);
    messageBox(title, "窗口创建失败。");
    return;
  }

  const auto delay = watchdogDelay();
  std::thread([ctl, delay, title] {
    std::this_thread::sleep_for(delay);
    if (ctl->isReady()) return;
    messageBox(title, "WebView2 初始化超时；请重装 WebView2 运行时后重试。");
    ExitProcess(1);
  }).detach();

  // The web view lives in this thread's single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::string userData = platform::join(dataDir(), "webview2");
  (void)platform::makeDirs(userData);
  // Kept for the process's life: a late completion must still find it.
  auto& embedding = *new Embedding();
  bool started = embedding.start(*runtime, win::widen(userData), ctl->hwnd);
  // The runtime completes on this thread's messages: keep them flowing meanwhile.
  MSG msg;
  while (started && !embedding.refused() && embedding.controller() == nullptr) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) return;  // the window was closed before the web view arrived
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (!started || embedding.refused()) {
    messageBox(title, "WebView2 初始化失败。");
    return;
  }
  wv2::IController* controller = embedding.controller();
  ctl->setWeb(controller);

  wv2::IWebView* view = nullptr;
  must(controller->get_CoreWebView2(&view));
  if (view == nullptr) webViewFailed();
  const bool dark = appsUseDark();
  wv2::IController2* controller2 = nullptr;
  if (SUCCEEDED(controller->QueryInterface(wv2::kIID_Controller2, reinterpret_cast<void**>(&controller2))) &&
      controller2 != nullptr) {
    const wv2::Color color = dark ? wv2::Color{255, 30, 30, 32} : wv2::Color{255, 242, 242, 245};
    must(controller2->put_DefaultBackgroundColor(color));
    controller2->Release();
  }
  must(view->AddScriptToExecuteOnDocumentCreated(
      dark ? L"window.__orvelTheme='dark';" : L"window.__orvelTheme='light';", nullptr));

  wv2::ISettings* settings = nullptr;
  if (SUCCEEDED(view->get_Settings(&settings)) && settings != nullptr) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->Release();
  }

  ctl->resizeWeb();
  // The first navigation carries the secret; the page keeps it as its cookie.
  must(view->Navigate(win::widen(serving->address()).c_str()));
  controller->MoveFocus(wv2::kFocusProgrammatic);

  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  controller->Close();
}

}  // namespace orvel
