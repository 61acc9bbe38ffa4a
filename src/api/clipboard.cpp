// /api/clipboard: the page's copy, cut and paste go through the system clipboard, so
// they need no clipboard permission from the browser.
#include "api/handlers.h"
#include "platform/platform.h"

namespace orvel {

void handleClipboard(const Request& req, Response& res) {
  if (req.method == "GET") {
    auto text = platform::clipboardGet();
    if (!text) return writeError(res, 500, text.errorText());
    return writeJSON(res, Json{{"text", *text}});
  }
  if (req.method == "POST") {
    auto body = decodeBody(req);
    std::string text;
    if (!body || !readStringField(*body, "text", text)) return writeError(res, 400, kBadJSONBody);
    if (auto st = platform::clipboardSet(text); !st) return writeError(res, 500, st.errorText());
    return writeJSON(res, Json{{"ok", true}});
  }
  writeError(res, 405, "只支持 GET/POST");
}

}  // namespace orvel
