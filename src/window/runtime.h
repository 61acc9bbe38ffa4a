// Finds the installed WebView2 runtime the way the WebView2 loader does, without the
// loader DLL: a fixed-version folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER or by
// the BrowserExecutableFolder policy, else the runtime's EdgeUpdate registration,
// channel by channel. runtime.cpp names the public source of each rule.
#pragma once

#include <string>

#include "platform/result.h"
#include "window/webview2.h"

namespace orvel {

struct WebViewRuntime {
  std::wstring version;  // e.g. 120.0.2210.91
  std::wstring dll;      // the runtime's EmbeddedBrowserWebView.dll
  wv2::RuntimeKind kind = wv2::kRuntimeInstalled;
};

// The runtime to use, or an error when none is installed.
Result<WebViewRuntime> findWebViewRuntime();

}  // namespace orvel
