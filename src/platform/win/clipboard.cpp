// The Windows clipboard, Unicode text only. No window owns it: each operation opens
// it with no owner and closes it again on the same thread before returning.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "platform/win/wide.h"

namespace orvel::platform {

namespace {

// Another program may hold the clipboard for a moment: ten tries, 20 ms apart
// (the pause also follows the last try), about 200 ms in all.
bool clipboardOpen() {
  for (int i = 0; i < 10; ++i) {
    if (OpenClipboard(nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Error closeWith(const char* text) {
  CloseClipboard();
  return Error{text};
}

}  // namespace

Result<std::string> clipboardGet() {
  if (!clipboardOpen()) return Error{kClipboardBusy};
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) {  // empty, or no text on it
    CloseClipboard();
    return std::string();
  }
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) return closeWith("锁定剪贴板内存失败");
  // Read no further than the block, even if its terminator is missing.
  const size_t units = GlobalSize(data) / sizeof(wchar_t);
  size_t n = 0;
  while (n < units && text[n] != L'\0') ++n;
  std::string out = win::narrow(text, n);
  GlobalUnlock(data);
  CloseClipboard();
  return out;
}

Status clipboardSet(const std::string& text) {
  if (!clipboardOpen()) return Error{kClipboardBusy};
  if (!EmptyClipboard()) return closeWith("清空剪贴板失败");
  if (text.find('\0') != std::string::npos) return closeWith("参数无效：文本里有零字符");
  const std::wstring wide = win::widen(text);
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return closeWith("分配剪贴板内存失败");
  auto* dst = static_cast<wchar_t*>(GlobalLock(block));
  if (dst == nullptr) {
    GlobalFree(block);
    return closeWith("锁定剪贴板内存失败");
  }
  std::memcpy(dst, wide.c_str(), bytes);
  GlobalUnlock(block);
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    GlobalFree(block);
    return closeWith("写入剪贴板失败");
  }
  CloseClipboard();  // the system owns the block now
  return okStatus();
}

}  // namespace orvel::platform
