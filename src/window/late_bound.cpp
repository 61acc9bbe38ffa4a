#include "window/late_bound.h"

namespace orvel::late {

namespace {
// System libraries from the system folder only: a DLL of the same name beside a
// downloaded executable must never be the one loaded.
template <class Fn>
Fn bind(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size) {
  using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const Fn fn = bind<Fn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  return fn ? fn(hwnd, attribute, value, size) : E_NOTIMPL;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  using Fn = HBRUSH(WINAPI*)(COLORREF);
  static const Fn fn = bind<Fn>(L"gdi32.dll", "CreateSolidBrush");
  return fn ? fn(color) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h) {
  using Fn = HRGN(WINAPI*)(int, int, int, int, int, int);
  static const Fn fn = bind<Fn>(L"gdi32.dll", "CreateRoundRectRgn");
  return fn ? fn(left, top, right, bottom, w, h) : nullptr;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  using Fn = int(WINAPI*)(HWND, HRGN, BOOL);
  static const Fn fn = bind<Fn>(L"user32.dll", "SetWindowRgn");
  return fn ? fn(hwnd, region, redraw) : 0;
}

UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count) {
  using Fn = UINT(WINAPI*)(LPCWSTR, int, HICON*, HICON*, UINT);
  static const Fn fn = bind<Fn>(L"shell32.dll", "ExtractIconExW");
  return fn ? fn(file, index, large, small, count) : 0;
}

}  // namespace orvel::late
