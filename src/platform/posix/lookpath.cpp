// The POSIX executable search: the first regular file along PATH with an execute bit.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvel::platform {

namespace {

bool isExecutable(const std::string& path) {
  if (!isRegularFile(path)) return false;
  std::optional<unsigned> mode = fileMode(path);
  return mode && (*mode & 0111) != 0;
}

}  // namespace

std::string lookPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return isExecutable(name) ? name : "";
  std::string list = envOr("PATH");
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    // Relative entries (an empty one means ".") depend on the working folder: skipped.
    if (dir.empty() || !isAbsolutePath(dir)) continue;
    std::string candidate = join(dir, name);
    if (isExecutable(candidate)) return candidate;
  }
  return "";
}

}  // namespace orvel::platform
