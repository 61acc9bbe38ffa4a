// Window mode: the page in the native window, or in the browser when the WebView2
// runtime is missing and the user agrees.
#pragma once

namespace orvel {

// Returns when the window has closed or start-up failed after a message box.
void runGUI();

}  // namespace orvel
