// The Windows executable search: PATH with PATHEXT, and the current folder first
// unless NoDefaultCurrentDirectoryInExePath is set. A name that resolves in the
// current folder counts only when PATH leads to the very same file, so a stray
// claude.cmd in the working folder is never reported as the installed client.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win/wide.h"

namespace orvel::platform {

namespace {

std::vector<std::string> pathExts() {
  std::string raw = envOr("PATHEXT");
  if (raw.empty()) return {".com", ".exe", ".bat", ".cmd"};
  std::vector<std::string> exts;
  size_t start = 0;
  while (start <= raw.size()) {
    size_t end = raw.find(';', start);
    if (end == std::string::npos) end = raw.size();
    std::string e = raw.substr(start, end - start);
    for (char& c : e)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!e.empty()) exts.push_back(e[0] == '.' ? e : "." + e);
    start = end + 1;
  }
  return exts;
}

// PATH entries split at ";" outside double quotes; the quotes themselves are dropped.
std::vector<std::string> splitPathList(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  out.push_back(cur);
  return out;
}

bool isCandidate(const std::string& path) { return isRegularFile(path); }

bool hasExt(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  size_t sep = file.find_last_of(":\\/");
  return sep == std::string::npos || sep < dot;
}

// The file itself when it already has an extension and exists, else the first
// name+extension that exists; "" when none.
std::string findExecutable(const std::string& file, const std::vector<std::string>& exts) {
  if (exts.empty()) return isCandidate(file) ? file : "";
  if (hasExt(file) && isCandidate(file)) return file;
  for (const auto& e : exts)
    if (isCandidate(file + e)) return file + e;
  return "";
}

bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  if (!fileIdentity(a, x) || !fileIdentity(b, y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

std::string lookPath(const std::string& name) {
  if (name.empty()) return "";
  std::vector<std::string> exts = pathExts();
  if (name.find_first_of(":\\/") != std::string::npos) return findExecutable(name, exts);

  std::string inWorkingDir;
  if (!getEnv("NoDefaultCurrentDirectoryInExePath").has_value()) {
    std::string cwd = workingDir();
    if (!cwd.empty()) inWorkingDir = findExecutable(join(cwd, name), exts);
  }
  for (const auto& dir : splitPathList(envOr("PATH"))) {
    if (dir.empty()) continue;
    std::string found = findExecutable(join(dir, name), exts);
    if (found.empty()) continue;
    // Found in the working folder first: only the same file through PATH counts.
    if (!inWorkingDir.empty()) return sameFile(inWorkingDir, found) ? found : "";
    // A relative PATH entry resolves against the working folder: not trusted either.
    if (!isAbsolutePath(found)) continue;
    return found;
  }
  return "";
}

}  // namespace orvel::platform
