// Test helper run under Wine beside the program: finds and presses message boxes,
// reports the native window's state, and plays another program on the clipboard.
// Output is one line of JSON, ASCII only (non-ASCII as \u escapes).
//   box              waits up to 60 s for a message box; prints its title and text
//   press ok|cancel  waits for a message box and presses that button
//   probe            prints the native window's class, title, styles, rectangles, state
//   theme dark|light sets the system's app theme for this user
//   hold-clipboard MS  opens the clipboard, signals the event OrvelClipboardHeld, and keeps
//                    it open until the event OrvelClipboardRelease, at most MS ms
//   image-clipboard  leaves only a small bitmap on the clipboard
//   reg-set HKLM|HKCU 32|64 KEY NAME VALUE
//                    one string value, in the given registry view
//   unregister-runtime  removes every EdgeUpdate registration of the WebView2 runtime
//                    (each channel, machine and user, both views) and its policies
//   set-browser PATH the program Wine's winebrowser starts for web addresses
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string json(const std::wstring& s) {
  std::string out = "\"";
  for (wchar_t c : s) {
    if (c == L'"' || c == L'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out + "\"";
}

std::wstring textOf(HWND h) {
  wchar_t buf[1024] = L"";
  GetWindowTextW(h, buf, 1024);
  return buf;
}

HWND gFound = nullptr;
BOOL CALLBACK findBox(HWND h, LPARAM) {
  wchar_t cls[64] = L"";
  GetClassNameW(h, cls, 64);
  if (IsWindowVisible(h) && std::wstring(cls) == L"#32770") {
    gFound = h;
    return FALSE;
  }
  return TRUE;
}

HWND waitBox() {
  for (int i = 0; i < 600; ++i) {  // up to a minute: a loaded machine starts Wine programs slowly
    gFound = nullptr;
    EnumWindows(findBox, 0);
    if (gFound) return gFound;
    Sleep(100);
  }
  return nullptr;
}

std::wstring gBoxText;
BOOL CALLBACK findStatic(HWND h, LPARAM) {
  wchar_t cls[64] = L"";
  GetClassNameW(h, cls, 64);
  // The message itself is the static control with the ID the system gives it.
  if (std::wstring(cls) == L"Static" && GetDlgCtrlID(h) == 0xFFFF) gBoxText = textOf(h);
  return TRUE;
}

int box() {
  HWND h = waitBox();
  if (!h) return 2;
  EnumChildWindows(h, findStatic, 0);
  std::printf("{\"title\":%s,\"text\":%s,\"ok\":%s,\"cancel\":%s}\n", json(textOf(h)).c_str(), json(gBoxText).c_str(),
              GetDlgItem(h, IDOK) ? "true" : "false", GetDlgItem(h, IDCANCEL) ? "true" : "false");
  return 0;
}

int press(const std::string& which) {
  HWND h = waitBox();
  if (!h) return 2;
  int id = which == "cancel" ? IDCANCEL : IDOK;
  HWND button = GetDlgItem(h, id);
  if (!button) return 3;
  PostMessageW(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  std::printf("{\"pressed\":\"%s\"}\n", which.c_str());
  return 0;
}

int probe() {
  HWND h = FindWindowW(L"OrvelOnboardWnd", nullptr);
  if (!h) {
    std::printf("{\"found\":false}\n");
    return 0;
  }
  RECT w{}, c{};
  GetWindowRect(h, &w);
  GetClientRect(h, &c);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  int kind = GetWindowRgn(h, rgn);
  RECT box{};
  if (kind != ERROR) GetRgnBox(rgn, &box);
  DeleteObject(rgn);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
  std::printf(
      "{\"found\":true,\"title\":%s,\"style\":%lu,\"exStyle\":%lu,\"window\":[%ld,%ld,%ld,%ld],"
      "\"client\":[%ld,%ld,%ld,%ld],\"zoomed\":%s,\"iconic\":%s,\"visible\":%s,\"region\":%s,"
      "\"work\":[%ld,%ld,%ld,%ld],\"monitor\":[%ld,%ld,%ld,%ld]}\n",
      json(textOf(h)).c_str(), static_cast<unsigned long>(GetWindowLongW(h, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongW(h, GWL_EXSTYLE)), w.left, w.top, w.right, w.bottom, c.left, c.top,
      c.right, c.bottom, IsZoomed(h) ? "true" : "false", IsIconic(h) ? "true" : "false",
      IsWindowVisible(h) ? "true" : "false", kind == ERROR ? "false" : "true", mi.rcWork.left, mi.rcWork.top,
      mi.rcWork.right, mi.rcWork.bottom, mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom);
  return 0;
}

int theme(const std::string& which) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 2;
  DWORD light = which == "dark" ? 0 : 1;
  LONG rc = RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof light);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 0 : 2;
}

int holdClipboard(int ms) {
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"OrvelClipboardHeld");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"OrvelClipboardRelease");
  // Held by a window, as programs do (Wine lets a second opener without a window in
  // while the first one has none either).
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!OpenClipboard(owner)) return 2;
  SetEvent(held);
  WaitForSingleObject(release, ms);
  CloseClipboard();
  return 0;
}

int imageClipboard() {
  if (!OpenClipboard(nullptr)) return 2;
  EmptyClipboard();
  // A 1×1 32-bit device-independent bitmap.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + 4);
  auto* bi = static_cast<BITMAPINFOHEADER*>(GlobalLock(mem));
  *bi = BITMAPINFOHEADER{};
  bi->biSize = sizeof(BITMAPINFOHEADER);
  bi->biWidth = 1;
  bi->biHeight = 1;
  bi->biPlanes = 1;
  bi->biBitCount = 32;
  bi->biCompression = BI_RGB;
  GlobalUnlock(mem);
  bool ok = SetClipboardData(CF_DIB, mem) != nullptr;
  CloseClipboard();
  return ok ? 0 : 3;
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }  // ASCII arguments

bool setString(HKEY root, REGSAM view, const std::wstring& path, const std::wstring& name, const std::wstring& value) {
  HKEY key;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int regSet(const std::string& root, const std::string& view, const std::string& path, const std::string& name,
           const std::string& value) {
  HKEY r = root == "HKLM" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  REGSAM v = view == "32" ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  return setString(r, v, wide(path), wide(name), wide(value)) ? 0 : 2;
}

int unregisterRuntime() {
  const wchar_t* channels[] = {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
                               L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
  int rc = 0;
  auto remove = [&rc](HKEY root, REGSAM view, const std::wstring& path) {
    HKEY key;
    LONG r = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key);
    if (r == ERROR_FILE_NOT_FOUND) return;
    if (r == ERROR_SUCCESS) {
      r = RegDeleteTreeW(key, nullptr);
      RegCloseKey(key);
      if (r == ERROR_SUCCESS) r = RegDeleteKeyExW(root, path.c_str(), view, 0);
    }
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) rc = 2;
  };
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
      for (const wchar_t* channel : channels)
        for (const wchar_t* kind : {L"Clients", L"ClientState"})
          remove(root, view, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\") + kind + L"\\" + channel);
    remove(root, 0, L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2");
  }
  return rc;
}

int setBrowser(const std::string& program) {
  return setString(HKEY_CURRENT_USER, 0, L"Software\\Wine\\WineBrowser", L"Browsers", wide(program)) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  std::string arg = argc > 2 ? argv[2] : "";
  int rc = 1;
  if (cmd == "box") rc = box();
  else if (cmd == "press") rc = press(arg);
  else if (cmd == "probe") rc = probe();
  else if (cmd == "theme") rc = theme(arg);
  else if (cmd == "hold-clipboard") rc = holdClipboard(std::atoi(arg.c_str()));
  else if (cmd == "image-clipboard") rc = imageClipboard();
  else if (cmd == "reg-set" && argc > 6) rc = regSet(arg, argv[3], argv[4], argv[5], argv[6]);
  else if (cmd == "unregister-runtime") rc = unregisterRuntime();
  else if (cmd == "set-browser") rc = setBrowser(arg);
  std::fflush(stdout);
  return rc;
}
