// The API's view of the native window: empty in web mode and in the browser fallback.
#pragma once

#include <string>

namespace orvel {

class WindowLink {
 public:
  virtual ~WindowLink() = default;
  virtual bool isActive() const = 0;
  // Posts the action to the window's thread and returns at once.
  virtual void perform(const std::string& action, const std::string& edge) = 0;
};

// Set once, before the window is created; read from any server task.
void setWindowLink(WindowLink* link);
WindowLink* windowLink();

}  // namespace orvel
