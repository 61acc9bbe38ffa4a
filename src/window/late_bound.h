// Five system functions bound by name at their first call rather than imported at
// load time, so a system without one of them still starts the program.
#pragma once

#include <windows.h>

namespace orvel::late {

// E_NOTIMPL when dwmapi.dll or the function is missing.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD attribute, LPCVOID value, DWORD size);
HBRUSH CreateSolidBrush(COLORREF color);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h);
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count);

}  // namespace orvel::late
