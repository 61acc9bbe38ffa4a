// The native window without the web view, and the clipboard, under Wine on a virtual
// display (or on Windows). Built only for Windows; run with a display.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/platform.h"
#include "platform/win/wide.h"
#include "window/runtime.h"
#include "window/sizing.h"
#include "window/window.h"

namespace orvel {
namespace {

// Dispatches this thread's messages for a while, so posted messages are handled.
void pump(int ms = 300) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < until) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

std::wstring folderOfThisProgram() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring p(buf, n);
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

bool hasRegion(HWND h) {
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  int kind = GetWindowRgn(h, r);
  DeleteObject(r);
  return kind != ERROR;
}

HRGN regionOf(HWND h) {
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  GetWindowRgn(h, r);
  return r;
}

struct Theme {
  // Sets AppsUseLightTheme for the test and puts the old value back afterwards.
  explicit Theme(bool dark) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                    nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    DWORD size = sizeof old;
    had = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&old), &size) ==
          ERROR_SUCCESS;
    DWORD light = dark ? 0 : 1;
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof light);
  }
  ~Theme() {
    if (had)
      RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
    else
      RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
  }
  HKEY key = nullptr;
  DWORD old = 1;
  bool had = false;
};

class Window : public testing::Test {
 protected:
  void TearDown() override {
    if (ctl.hwnd && IsWindow(ctl.hwnd)) DestroyWindow(ctl.hwnd);
    pump(50);
    UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
  }
  RECT windowRect() {
    RECT r{};
    GetWindowRect(ctl.hwnd, &r);
    return r;
  }
  winCtl ctl;
};

TEST_F(Window, OpensWithItsClassTitleStylesAndPlace) {
  ASSERT_TRUE(ctl.createWindow());
  HWND h = ctl.hwnd;
  wchar_t buf[128];
  GetClassNameW(h, buf, 128);
  EXPECT_STREQ(buf, L"OrvelOnboardWnd");
  GetWindowTextW(h, buf, 128);
  EXPECT_STREQ(buf, L"Orvel 接入导入器");
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & ~(WS_VISIBLE | WS_CLIPSIBLINGS), 0x820F0000u);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_EQ(GetClassLongW(h, GCL_STYLE), CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(h, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));

  MONITORINFO mi{};
  ASSERT_TRUE(monitorInfo(h, mi));
  const Placement want =
      windowPlacement(ctl.dpi, {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom});
  RECT r = windowRect();
  EXPECT_EQ(r.left, want.x);
  EXPECT_EQ(r.top, want.y);
  EXPECT_EQ(r.right - r.left, want.width);
  EXPECT_EQ(r.bottom - r.top, want.height);
  // The client area is the whole window: no caption, no border.
  RECT c{};
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, want.width);
  EXPECT_EQ(c.bottom, want.height);
}

TEST_F(Window, BackgroundBrushFollowsTheAppTheme) {
  for (bool dark : {true, false}) {
    Theme theme(dark);
    ASSERT_TRUE(ctl.createWindow());
    LOGBRUSH lb{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HBRUSH>(GetClassLongPtrW(ctl.hwnd, GCLP_HBRBACKGROUND)), sizeof lb, &lb), 0);
    EXPECT_EQ(lb.lbColor, dark ? RGB(30, 30, 32) : RGB(242, 242, 245)) << dark;
    EXPECT_EQ(appsUseDark(), dark);
    TearDown();
    ctl.hwnd = nullptr;
  }
}

TEST_F(Window, PrivateMessagesMaximizeMinimizeAndClose) {
  ASSERT_TRUE(ctl.createWindow());
  ctl.perform("maximize", "");
  pump();
  EXPECT_TRUE(IsZoomed(ctl.hwnd));
  ctl.perform("maximize", "");
  pump();
  EXPECT_FALSE(IsZoomed(ctl.hwnd));
  ctl.perform("minimize", "");
  pump();
  EXPECT_TRUE(IsIconic(ctl.hwnd));
  ShowWindow(ctl.hwnd, SW_RESTORE);
  ctl.perform("close", "");
  pump();
  EXPECT_FALSE(IsWindow(ctl.hwnd));
}

WNDPROC gOriginal = nullptr;
WPARAM gHitTest = 0;
int gNcButtonDowns = 0;
LRESULT CALLBACK recordNcButtonDown(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCLBUTTONDOWN) {  // recorded instead of starting the system's move loop
    gHitTest = w;
    ++gNcButtonDowns;
    return 0;
  }
  return CallWindowProcW(gOriginal, h, msg, w, l);
}

TEST_F(Window, DragAndResizeSendTheirHitTestCodes) {
  ASSERT_TRUE(ctl.createWindow());
  gOriginal = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(ctl.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordNcButtonDown)));
  struct Case {
    const char* action;
    const char* edge;
    WPARAM code;  // 0: nothing is sent
  };
  const Case cases[] = {{"drag", "", HTCAPTION},           {"drag", "left", HTCAPTION},
                        {"resize", "left", HTLEFT},         {"resize", "right", HTRIGHT},
                        {"resize", "top", HTTOP},           {"resize", "topleft", HTTOPLEFT},
                        {"resize", "topright", HTTOPRIGHT}, {"resize", "bottom", HTBOTTOM},
                        {"resize", "bottomleft", HTBOTTOMLEFT}, {"resize", "bottomright", HTBOTTOMRIGHT},
                        {"resize", "middle", 0},            {"resize", "", 0},
                        {"Drag", "", 0},                    {"shake", "", 0}};
  for (const auto& c : cases) {
    gHitTest = 0;
    gNcButtonDowns = 0;
    ctl.perform(c.action, c.edge);
    pump(100);
    EXPECT_EQ(gNcButtonDowns, c.code ? 1 : 0) << c.action << " " << c.edge;
    EXPECT_EQ(gHitTest, c.code) << c.action << " " << c.edge;
  }
  EXPECT_TRUE(IsWindow(ctl.hwnd));
  EXPECT_FALSE(IsZoomed(ctl.hwnd));
}

TEST_F(Window, ClientAreaCoversTheWindowAndMaximizedKeepsTheFrameOutside) {
  ASSERT_TRUE(ctl.createWindow());
  const int fx = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  const int fy = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = {10, 20, 500, 400};
  EXPECT_EQ(SendMessageW(ctl.hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p)), 0);
  EXPECT_EQ(p.rgrc[0].left, 10);
  EXPECT_EQ(p.rgrc[0].top, 20);
  EXPECT_EQ(p.rgrc[0].right, 500);
  EXPECT_EQ(p.rgrc[0].bottom, 400);

  ShowWindow(ctl.hwnd, SW_MAXIMIZE);
  pump(100);
  p.rgrc[0] = {10, 20, 500, 400};
  EXPECT_EQ(SendMessageW(ctl.hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p)), 0);
  EXPECT_EQ(p.rgrc[0].left, 10 + fx);
  EXPECT_EQ(p.rgrc[0].top, 20 + fy);
  EXPECT_EQ(p.rgrc[0].right, 500 - fx);
  EXPECT_EQ(p.rgrc[0].bottom, 400 - fy);

  // Maximized, the client area is exactly the work area.
  MONITORINFO mi{};
  ASSERT_TRUE(monitorInfo(ctl.hwnd, mi));
  RECT c{};
  GetClientRect(ctl.hwnd, &c);
  POINT origin{0, 0};
  ClientToScreen(ctl.hwnd, &origin);
  EXPECT_EQ(origin.x, mi.rcWork.left);
  EXPECT_EQ(origin.y, mi.rcWork.top);
  EXPECT_EQ(c.right, mi.rcWork.right - mi.rcWork.left);
  EXPECT_EQ(c.bottom, mi.rcWork.bottom - mi.rcWork.top);
}

TEST_F(Window, MinMaxInfoAndDpiChange) {
  ASSERT_TRUE(ctl.createWindow());
  ctl.dpi = 96;
  const int fx = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  const int fy = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  MONITORINFO mi{};
  ASSERT_TRUE(monitorInfo(ctl.hwnd, mi));
  MINMAXINFO mm{};
  EXPECT_EQ(SendMessageW(ctl.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm)), 0);
  EXPECT_EQ(mm.ptMinTrackSize.x, 880);
  EXPECT_EQ(mm.ptMinTrackSize.y, 540);
  EXPECT_EQ(mm.ptMaxPosition.x, mi.rcWork.left - mi.rcMonitor.left - fx);
  EXPECT_EQ(mm.ptMaxPosition.y, mi.rcWork.top - mi.rcMonitor.top - fy);
  EXPECT_EQ(mm.ptMaxSize.x, mi.rcWork.right - mi.rcWork.left + 2 * fx);
  EXPECT_EQ(mm.ptMaxSize.y, mi.rcWork.bottom - mi.rcWork.top + 2 * fy);

  RECT suggested{40, 30, 40 + 1400, 30 + 900};
  EXPECT_EQ(SendMessageW(ctl.hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
  EXPECT_EQ(ctl.dpi, 144u);
  RECT r = windowRect();
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 1400);
  EXPECT_EQ(r.bottom - r.top, 900);
  mm = MINMAXINFO{};
  SendMessageW(ctl.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  EXPECT_EQ(mm.ptMinTrackSize.x, 1320);
  EXPECT_EQ(mm.ptMinTrackSize.y, 810);
}

TEST_F(Window, AltOpensNoSystemMenu) {
  ASSERT_TRUE(ctl.createWindow());
  EXPECT_EQ(SendMessageW(ctl.hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
  EXPECT_EQ(SendMessageW(ctl.hwnd, WM_SYSCOMMAND, SC_KEYMENU | 0x2, 'f'), 0);
  pump(100);
  EXPECT_EQ(FindWindowW(L"#32768", nullptr), nullptr);  // no menu window opened
  EXPECT_TRUE(IsWindow(ctl.hwnd));
}

TEST_F(Window, ActiveFollowsActivation) {
  ASSERT_TRUE(ctl.createWindow());
  SendMessageW(ctl.hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(ctl.isActive());
  SendMessageW(ctl.hwnd, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_TRUE(ctl.isActive());
}

DWORD gAttribute = 0, gValue = 0;
HRESULT refuseCorners(HWND, DWORD attribute, LPCVOID value, DWORD) {
  gAttribute = attribute;
  gValue = *static_cast<const DWORD*>(value);
  return E_INVALIDARG;
}
HRESULT acceptCorners(HWND, DWORD attribute, LPCVOID value, DWORD) {
  gAttribute = attribute;
  gValue = *static_cast<const DWORD*>(value);
  return S_OK;
}

TEST_F(Window, RoundedRegionWhereTheCornerPreferenceIsRefused) {
  ctl.setWindowAttribute = refuseCorners;
  ASSERT_TRUE(ctl.createWindow());
  EXPECT_EQ(gAttribute, 33u);  // DWMWA_WINDOW_CORNER_PREFERENCE
  EXPECT_EQ(gValue, 2u);       // DWMWCP_ROUND
  EXPECT_FALSE(hasRegion(ctl.hwnd));  // first applied at the next size change

  SetWindowPos(ctl.hwnd, nullptr, 50, 50, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
  pump(50);
  ASSERT_TRUE(hasRegion(ctl.hwnd));
  HRGN r = regionOf(ctl.hwnd);
  EXPECT_FALSE(PtInRegion(r, 0, 0));      // the corner is cut off
  EXPECT_FALSE(PtInRegion(r, 999, 699));
  EXPECT_TRUE(PtInRegion(r, 12, 0));      // the edge next to it is not
  EXPECT_TRUE(PtInRegion(r, 500, 350));
  EXPECT_TRUE(PtInRegion(r, 999, 350));
  DeleteObject(r);

  ctl.perform("maximize", "");
  pump();
  ASSERT_TRUE(IsZoomed(ctl.hwnd));
  EXPECT_FALSE(hasRegion(ctl.hwnd));
  ctl.perform("maximize", "");
  pump();
  ASSERT_FALSE(IsZoomed(ctl.hwnd));
  EXPECT_TRUE(hasRegion(ctl.hwnd));
}

TEST_F(Window, NoRegionWhereTheCornerPreferenceIsAccepted) {
  ctl.setWindowAttribute = acceptCorners;
  ASSERT_TRUE(ctl.createWindow());
  SetWindowPos(ctl.hwnd, nullptr, 50, 50, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
  ctl.perform("maximize", "");
  pump();
  ctl.perform("maximize", "");
  pump();
  EXPECT_FALSE(hasRegion(ctl.hwnd));
}

// ---- finding the runtime ----

constexpr const wchar_t* kStable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const wchar_t* kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
constexpr const wchar_t* kAllChannels[] = {kStable, kBeta, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", kCanary};

// One string value a registration or a policy writes.
struct RegValue {
  HKEY root;
  REGSAM view;
  std::wstring key, name, value;
};

std::wstring clientState(const wchar_t* channel) {
  return std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
}
std::wstring clients(const wchar_t* channel) { return std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + channel; }
std::wstring policyKey(const wchar_t* policy) { return std::wstring(L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\") + policy; }

void removeKey(HKEY root, REGSAM view, const std::wstring& path) {
  HKEY key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExW(root, path.c_str(), view, 0);
}

// Every registration of every channel, and the loader policies, gone.
void clearRuntimeRegistry() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
      for (const wchar_t* channel : kAllChannels) {
        removeKey(root, view, clientState(channel));
        removeKey(root, view, clients(channel));
      }
    removeKey(root, 0, L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2");
  }
}

void setValue(const RegValue& v) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(v.root, v.key.c_str(), 0, nullptr, 0, KEY_WRITE | v.view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, v.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.value.c_str()),
                 static_cast<DWORD>((v.value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// A version folder as the installer lays it out: FOLDER\EBWebView\x64\the DLL (an
// installed runtime is known by its folder, so any file serves).
std::wstring installedRuntime(const std::string& folder) {
  const std::string dll = platform::join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll");
  EXPECT_TRUE(platform::makeDirs(platform::dirName(dll)).ok());
  EXPECT_TRUE(platform::writeFileAtomic(dll, "MZ").ok());
  return win::widen(dll);
}

// A fixed-version folder: the fake runtime's DLL, whose version record says 120.0.2210.91.
std::wstring fixedRuntime(const std::string& folder) {
  const std::string dir = platform::join(folder, "EBWebView", "x64");
  EXPECT_TRUE(platform::makeDirs(dir).ok());
  const std::wstring dll = win::widen(platform::join(dir, "EmbeddedBrowserWebView.dll"));
  EXPECT_TRUE(CopyFileW((folderOfThisProgram() + L"EmbeddedBrowserWebView.dll").c_str(), dll.c_str(), FALSE));
  return dll;
}

// The loader's rules, case by case: the ClientState folder of each channel in the
// 32-bit view, the machine's before the user's, the Clients pair as a fallback,
// channels from stable to Canary unless reversed, fixed-version folders named by the
// environment or by policy (absolute or beside the program).
TEST(WebViewRuntime, FoundAsTheLoaderFindsIt) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::string base = platform::join(win::narrow(tmp), "orvel-runtime-" + std::to_string(GetCurrentProcessId()));
  const std::wstring wbase = win::widen(base);
  auto at = [&](const std::string& sub) { return platform::join(base, sub); };
  // Installed version folders, each named by its version.
  const std::wstring machine = installedRuntime(at("machine\\120.0.2210.91"));
  const std::wstring user = installedRuntime(at("user\\121.0.2277.83"));
  const std::wstring beta = installedRuntime(at("beta\\122.0.2365.16"));
  const std::wstring canary = installedRuntime(at("canary\\124.0.2420.0"));
  const std::wstring located = installedRuntime(at("located\\119.0.2151.97"));
  const std::wstring old = installedRuntime(at("old\\85.0.564.44"));
  const std::wstring unnamed = installedRuntime(at("unnamed\\current"));
  const std::wstring edge = installedRuntime(at("Edge\\Application\\123.0.2420.65"));
  const std::wstring fixed = fixedRuntime(at("fixed"));
  const std::wstring fixed2 = fixedRuntime(at("fixed2"));
  // A fixed-version folder beside the program, named relatively.
  const std::string besideName = "orvel-fixed-" + std::to_string(GetCurrentProcessId());
  const std::string programFolder = platform::dirName(win::narrow(folderOfThisProgram()) + "x");
  const std::string beside = platform::join(programFolder, besideName);
  const std::wstring besideDll = fixedRuntime(beside);

  auto ebwebview = [](HKEY root, const wchar_t* channel, const std::wstring& dll) {
    // The DLL sits at FOLDER\EBWebView\x64\EmbeddedBrowserWebView.dll.
    std::wstring folder = dll.substr(0, dll.size() - std::wstring(L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll").size());
    return RegValue{root, KEY_WOW64_32KEY, clientState(channel), L"EBWebView", folder};
  };
  const HKEY M = HKEY_LOCAL_MACHINE, U = HKEY_CURRENT_USER;
  const std::wstring exe = L"window_tests.exe";
  struct Case {
    const char* name;
    std::vector<RegValue> values;
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;  // "version dll kind", or "error: text"
  };
  auto found = [](const std::wstring& version, const std::wstring& dll, int kind) {
    return win::narrow(version) + " " + win::narrow(dll) + " " + std::to_string(kind);
  };
  const std::string none = "error: 没有找到 WebView2 运行时";
  const std::vector<Case> cases = {
      {"nothing registered", {}, {}, none},
      {"per-machine ClientState, no Clients", {ebwebview(M, kStable, machine)}, {}, found(L"120.0.2210.91", machine, 0)},
      {"per-user ClientState", {ebwebview(U, kStable, user)}, {}, found(L"121.0.2277.83", user, 0)},
      {"machine before user", {ebwebview(U, kStable, user), ebwebview(M, kStable, machine)}, {},
       found(L"120.0.2210.91", machine, 0)},
      {"the machine's DLL is gone: the user's",
       {ebwebview(U, kStable, user), {M, KEY_WOW64_32KEY, clientState(kStable), L"EBWebView", wbase + L"\\gone\\120.0.2210.91"}},
       {}, found(L"121.0.2277.83", user, 0)},
      {"ClientState only in the 64-bit view", {{M, KEY_WOW64_64KEY, clientState(kStable), L"EBWebView", wbase + L"\\machine\\120.0.2210.91"}},
       {}, none},
      {"a folder not named by a version", {ebwebview(M, kStable, unnamed)}, {}, none},
      {"older than the loaders accept", {ebwebview(M, kStable, old)}, {}, none},
      {"Clients pv and location, as per-user installations are reported",
       {{U, 0, clients(kStable), L"pv", L"119.0.2151.97"}, {U, 0, clients(kStable), L"location", wbase + L"\\located\\"}},
       {}, found(L"119.0.2151.97", located, 0)},
      {"Clients left behind by an uninstall",
       {{M, KEY_WOW64_32KEY, clients(kStable), L"pv", L"0.0.0.0"}, {M, KEY_WOW64_32KEY, clients(kStable), L"location", wbase + L"\\located"}},
       {}, none},
      {"ClientState before Clients",
       {{U, 0, clients(kStable), L"pv", L"119.0.2151.97"}, {U, 0, clients(kStable), L"location", wbase + L"\\located"},
        ebwebview(U, kStable, user)},
       {}, found(L"121.0.2277.83", user, 0)},
      {"only a Beta", {ebwebview(M, kBeta, beta)}, {}, found(L"122.0.2365.16", beta, 0)},
      {"stable before Beta, even through the Clients fallback",
       {ebwebview(M, kBeta, beta), {U, 0, clients(kStable), L"pv", L"119.0.2151.97"},
        {U, 0, clients(kStable), L"location", wbase + L"\\located"}},
       {}, found(L"119.0.2151.97", located, 0)},
      {"Beta before Canary", {ebwebview(U, kCanary, canary), ebwebview(U, kBeta, beta)}, {}, found(L"122.0.2365.16", beta, 0)},
      {"reversed by the environment", {ebwebview(M, kStable, machine), ebwebview(U, kCanary, canary)},
       {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "1"}}, found(L"124.0.2420.0", canary, 0)},
      {"reversed by policy for every program",
       {ebwebview(M, kStable, machine), ebwebview(U, kCanary, canary), {M, 0, policyKey(L"ReleaseChannelPreference"), L"*", L"1"}},
       {}, found(L"124.0.2420.0", canary, 0)},
      {"the program's own policy entry before *",
       {ebwebview(M, kStable, machine), ebwebview(U, kCanary, canary), {M, 0, policyKey(L"ReleaseChannelPreference"), L"*", L"1"},
        {M, 0, policyKey(L"ReleaseChannelPreference"), exe, L"0"}},
       {}, found(L"120.0.2210.91", machine, 0)},
      {"the environment before the channel policy",
       {ebwebview(M, kStable, machine), ebwebview(U, kCanary, canary), {M, 0, policyKey(L"ReleaseChannelPreference"), L"*", L"1"}},
       {{"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0"}}, found(L"120.0.2210.91", machine, 0)},
      {"fixed folder by the environment", {ebwebview(M, kStable, machine)}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", at("fixed")}},
       found(L"120.0.2210.91", fixed, 1)},
      {"fixed folder by the environment, relative to the program", {},
       {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "..\\" + platform::baseName(programFolder) + "\\" + besideName}},
       found(L"120.0.2210.91", besideDll, 1)},
      {"fixed folder by policy for every program", {ebwebview(M, kStable, machine), {M, 0, policyKey(L"BrowserExecutableFolder"), L"*", win::widen(at("fixed"))}},
       {}, found(L"120.0.2210.91", fixed, 1)},
      {"the program's own folder policy before *",
       {{M, 0, policyKey(L"BrowserExecutableFolder"), L"*", win::widen(at("fixed"))},
        {M, 0, policyKey(L"BrowserExecutableFolder"), exe, win::widen(at("fixed2"))}},
       {}, found(L"120.0.2210.91", fixed2, 1)},
      {"the environment before the folder policy", {{M, 0, policyKey(L"BrowserExecutableFolder"), L"*", win::widen(at("fixed"))}},
       {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", at("fixed2")}}, found(L"120.0.2210.91", fixed2, 1)},
      {"a fixed folder without a runtime", {ebwebview(M, kStable, machine)}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", at("machine")}},
       "error: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 指向的文件夹里没有 WebView2 运行时"},
      {"a policy folder without a runtime", {{M, 0, policyKey(L"BrowserExecutableFolder"), L"*", wbase}}, {},
       "error: 策略 BrowserExecutableFolder 指向的文件夹里没有 WebView2 运行时"},
      {"the browser's own folder", {}, {{"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", at("Edge\\Application\\123.0.2420.65")}},
       "error: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 指向的是 Edge 浏览器的文件夹，不能当作 WebView2 运行时"},
  };
  for (const Case& c : cases) {
    clearRuntimeRegistry();
    for (const auto& v : c.values) setValue(v);
    for (const auto& [name, value] : c.env) platform::setEnv(name, value);
    Result<WebViewRuntime> r = findWebViewRuntime();
    EXPECT_EQ(r ? found(r->version, r->dll, r->kind) : "error: " + r.errorText(), c.want) << c.name;
    for (const auto& [name, value] : c.env) platform::unsetEnv(name);
  }
  clearRuntimeRegistry();
  (void)platform::removeTree(base);
  (void)platform::removeTree(beside);
}

TEST(AppIcons, LargeAndSmallFromTheExecutable) {
  auto [large, small] = appIcons(folderOfThisProgram() + L"orvel-onboard.exe");
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(small, &info));
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, GetSystemMetrics(SM_CXSMICON));
}

// ---- clipboard ----

std::wstring rawClipboardText() {
  std::wstring out;
  if (!OpenClipboard(nullptr)) return L"(busy)";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    out = static_cast<const wchar_t*>(GlobalLock(h));
    GlobalUnlock(h);
  } else {
    out = L"(none)";
  }
  CloseClipboard();
  return out;
}

// Runs the helper program and waits for it, or returns its process when `wait` is false.
HANDLE runHelper(const std::wstring& args, bool wait) {
  std::wstring cmd = L"\"" + folderOfThisProgram() + L"win_helper.exe\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  if (wait) {
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    return nullptr;
  }
  return pi.hProcess;
}

TEST(Clipboard, TextRoundTrips) {
  const char* texts[] = {"中转站 key：sk-测试", "emoji 😀 and 𠀀 outside the BMP", "two\r\nlines", ""};
  for (const char* t : texts) {
    ASSERT_TRUE(platform::clipboardSet(t)) << t;
    auto back = platform::clipboardGet();
    ASSERT_TRUE(back) << back.errorText();
    EXPECT_EQ(*back, t);
  }
  // Empty text is an empty Unicode string on the clipboard, not an empty clipboard.
  EXPECT_EQ(rawClipboardText(), L"");
  ASSERT_TRUE(platform::clipboardSet("😀"));
  EXPECT_EQ(rawClipboardText(), L"\U0001F600");
}

TEST(Clipboard, ImageOnlyReadsAsEmptyText) {
  ASSERT_TRUE(platform::clipboardSet("old text"));
  runHelper(L"image-clipboard", true);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  auto text = platform::clipboardGet();
  ASSERT_TRUE(text) << text.errorText();
  EXPECT_EQ(*text, "");
}

// Another program holds the clipboard open through all ten tries (about 200 ms): both
// operations give up. It holds it until the test lets go, so a slow machine cannot
// end the hold early.
TEST(Clipboard, HeldByAnotherProgram) {
  for (bool reading : {true, false}) {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"OrvelClipboardHeld");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"OrvelClipboardRelease");
    ResetEvent(held);
    ResetEvent(release);
    HANDLE helper = runHelper(L"hold-clipboard 20000", false);
    ASSERT_NE(helper, nullptr);
    ASSERT_EQ(WaitForSingleObject(held, 20000), WAIT_OBJECT_0);
    Status result = okStatus();
    if (reading) {
      auto got = platform::clipboardGet();
      if (!got) result = got.error();
    } else {
      result = platform::clipboardSet("x");
    }
    EXPECT_FALSE(result) << reading;
    if (!result) {
      EXPECT_EQ(result.errorText(), "剪贴板被别的程序占用") << reading;
    }
    SetEvent(release);
    WaitForSingleObject(helper, 20000);
    CloseHandle(helper);
    CloseHandle(held);
    CloseHandle(release);
  }
  auto again = platform::clipboardSet("free again");
  EXPECT_TRUE(again) << again.errorText();
  auto back = platform::clipboardGet();
  ASSERT_TRUE(back) << back.errorText();
  EXPECT_EQ(*back, "free again");
}

TEST(Clipboard, TextWithAZeroCharacterIsRefused) {
  auto st = platform::clipboardSet(std::string("a\0b", 3));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.errorText(), "参数无效：文本里有零字符");
}

}  // namespace
}  // namespace orvel
