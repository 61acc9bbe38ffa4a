// /api/win/mode and /api/win/action: what the page may ask of the native window.
#include <array>
#include <atomic>
#include <string>

#include "api/handlers.h"
#include "api/window_link.h"
#include "platform/platform.h"

namespace orvel {

namespace {
std::atomic<WindowLink*> gWindow{nullptr};
}  // namespace

void setWindowLink(WindowLink* link) { gWindow.store(link); }
WindowLink* windowLink() { return gWindow.load(); }

void handleWinMode(const Request&, Response& res) {
  WindowLink* w = windowLink();
  writeJSON(res, Json{{"active", w != nullptr && w->isActive()},
                      {"dark", platform::appsUseDark()},
                      {"window", w != nullptr}});
}

void handleWinAction(const Request& req, Response& res) {
  WindowLink* w = windowLink();
  if (w == nullptr) {
    writeError(res, 403, "网页模式没有窗口可操作");
    return;
  }
  auto body = decodeBody(req);
  std::string action, edge;
  if (!body || !readStringField(*body, "action", action) || !readStringField(*body, "edge", edge)) {
    writeError(res, 400, kBadJSONBody);
    return;
  }
  static const std::array<const char*, 5> actions = {"drag", "close", "maximize", "minimize", "resize"};
  static const std::array<const char*, 8> edges = {"top",     "bottom",   "left",       "right",
                                                   "topleft", "topright", "bottomleft", "bottomright"};
  auto in = [](const auto& list, const std::string& v) {
    for (const char* x : list)
      if (v == x) return true;
    return false;
  };
  if (!in(actions, action)) {
    writeError(res, 400, "未知窗口动作");
    return;
  }
  if (action == "resize" && !in(edges, edge)) {
    writeError(res, 400, "未知缩放边");
    return;
  }
  w->perform(action, edge);
  writeJSON(res, Json{{"ok", true}});
}

}  // namespace orvel
