// Linux side of the OS seam: used for development, tests and web mode on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/file_stat.h"
#include "platform/plain_file.h"

extern char** environ;

namespace orvel::platform {

namespace {

bool diskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// A full disk is named first: it is the one cause the user can see to at once.
Error sysError(const std::string& op, const std::string& path, int err) {
  const std::string text = op + " " + path + ": " + std::strerror(err);
  return Error{diskFull(err) ? std::string(kDiskFull) + "\xEF\xBC\x9A" + text : text};
}

// A replacement that could not be completed: the target was not touched.
Error notReplaced(const std::string& op, const std::string& path, int err) {
  const std::string text = op + " " + path + ": " + std::strerror(err);
  return Error{(diskFull(err) ? std::string(kDiskFull) + "，" : std::string()) + kFileKept + "\xEF\xBC\x9A" + text};
}

bool writeAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

// The file a write through `path` really reaches, found as the system finds it: every
// link in the folders above is followed first, and a relative link target counts from
// the folder the link really lives in (a link in a linked folder, a chain of links).
// Where part of the path does not exist yet the path is kept from there on.
std::string resolveLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
      char* real = ::realpath(p.c_str(), nullptr);
      if (!real) return p;
      std::string out(real);
      std::free(real);
      return out;
    }
    char* realDir = ::realpath(dir.c_str(), nullptr);
    if (!realDir) return p;
    std::string folder(realDir);
    std::free(realDir);
    p = folder == "/" ? "/" + base : folder + "/" + base;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(4096);
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return p;
    std::string target(buf.data(), static_cast<size_t>(n));
    // Not cleaned as text: ".." after a linked folder means that folder's real parent.
    p = target[0] == '/' ? target : folder + "/" + target;
  }
  return p;
}

// Temporary files this program names ".NAME.tmp-XXXXXX" (mkstemp's six letters and
// digits). One left by an interrupted write is removed the next time the folder is
// written; nothing else matches the pattern closely enough to be touched.
bool isOurTemporaryName(const std::string& name) {
  if (name.size() < 1 + 1 + 5 + 6 || name[0] != '.') return false;
  size_t at = name.size() - 6 - 5;
  if (name.compare(at, 5, ".tmp-") != 0 || at < 2) return false;
  for (size_t i = name.size() - 6; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

void removeLeftoverTemporaries(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d)) {
    if (isOurTemporaryName(e->d_name)) stale.push_back(folder + "/" + e->d_name);
  }
  ::closedir(d);
  for (const auto& f : stale) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(f.c_str());
  }
}

// Writes of this process are serialised, so that the clean-up above never takes the
// temporary file of a write still under way.
std::mutex writeLock;

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string envOr(const std::string& name) { return getEnv(name).value_or(""); }

bool setEnv(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool unsetEnv(const std::string& name) { return ::unsetenv(name.c_str()) == 0; }

std::string userProfileDir() {
  if (std::string home = envOr("HOME"); !home.empty()) return home;
  // A service or "env -i" has no HOME: the account's own entry in the user database.
  std::vector<char> buf(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir) return "";
  const std::string dir = found->pw_dir;
  return isAbsolutePath(dir) ? dir : "";
}

std::string workingDir() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "";
  return buf.data();
}

// Reads `fd` to its end and closes it; a file that grows past `maxBytes` while it is
// read is refused.
static Result<std::string> readToEnd(int fd, const std::string& path, std::size_t maxBytes, std::size_t expected) {
  std::string out;
  out.reserve(expected);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > maxBytes) {
      ::close(fd);
      return Error{std::string(kFileTooLarge) + "\xEF\xBC\x9A" + path};
    }
  }
  ::close(fd);
  return out;
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return sysError("read", path, EISDIR);
  }
  return readToEnd(fd, path, SIZE_MAX, 0);
}

bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::string> readPlainFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP) return Error{std::string(kNotPlainFile) + "\xEF\xBC\x9A" + path};
    return sysError("open", path, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{std::string(kNotPlainFile) + "\xEF\xBC\x9A" + path};
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return Error{std::string(kFileTooLarge) + "\xEF\xBC\x9A" + path};
  }
  return readToEnd(fd, path, maxBytes, static_cast<size_t>(st.st_size));
}

Status checkWritable(const std::string& path) {
  struct stat st {};
  if (::stat(resolveLinks(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return okStatus();
  // The bits, not access(): the superuser may write anything, yet a file the user
  // marked read-only is still one they do not want changed.
  if ((st.st_mode & 0222) == 0) return Error{"文件是只读的：" + path};
  return okStatus();
}

// userOnly: mode 0600 whatever the target had.
static Status writeFiles(const std::vector<AtomicFile>& files, std::size_t* failed, bool userOnly) {
  auto at = [failed](std::size_t i) {
    if (failed) *failed = i;
  };
  std::lock_guard<std::mutex> guard(writeLock);
  struct Pending {
    std::string target, tmp;
    int fd = -1;
  };
  std::vector<Pending> pending;
  std::vector<std::string> cleaned;  // folders whose leftovers went before our own temporaries
  auto discard = [&pending] {
    for (Pending& p : pending) {
      if (p.fd >= 0) ::close(p.fd);
      ::unlink(p.tmp.c_str());
    }
  };
  for (std::size_t index = 0; index < files.size(); ++index) {
    const AtomicFile& file = files[index];
    at(index);
    Pending p;
    p.target = resolveLinks(file.path);
    if (auto st = checkWritable(p.target); !st) {
      discard();
      return Error{"文件是只读的：" + file.path};
    }
    struct stat old {};
    const bool created = !(::stat(p.target.c_str(), &old) == 0 && S_ISREG(old.st_mode));
    const unsigned bits = userOnly ? 0600u : created ? file.mode : static_cast<unsigned>(old.st_mode & 07777);
    const std::string folder = dirName(p.target);
    if (std::find(cleaned.begin(), cleaned.end(), folder) == cleaned.end()) {
      removeLeftoverTemporaries(folder);
      cleaned.push_back(folder);
    }
    std::string tmpl = joinPath({folder, "." + temporaryStem(p.target) + ".tmp-XXXXXX"});
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // Never a write in place: a write cut off half-way (a full disk, a crash) would leave
    // the user's file part old, part new. Without a whole temporary copy the file stays.
    p.fd = ::mkstemp(name.data());
    if (p.fd < 0) {
      int err = errno;
      discard();
      return notReplaced("create", name.data(), err);
    }
    p.tmp = name.data();
    bool ok = writeAll(p.fd, file.data) && ::fchmod(p.fd, bits) == 0;
    int err = errno;
    pending.push_back(std::move(p));
    if (!ok) {
      const std::string tmp = pending.back().tmp;
      discard();
      return notReplaced("write", tmp, err);
    }
  }
  // Every temporary copy is on the disk before the first rename. The writeback of all
  // of them is started first, so that the first fsync's journal commit takes in the
  // others too and theirs find little left to do: in effect one barrier for the set.
  // (syncfs would be one call, but it also waits for every other program's writes.)
  if (pending.size() > 1)
    for (const Pending& p : pending) (void)::sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (std::size_t i = 0; i < pending.size(); ++i) {
    at(i);
    if (::fsync(pending[i].fd) != 0) {
      int err = errno;
      const std::string tmp = pending[i].tmp;
      discard();
      return notReplaced("write", tmp, err);
    }
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    Pending& p = pending[i];
    at(i);
    const int fd = p.fd;
    p.fd = -1;
    if (::close(fd) != 0) {
      int err = errno;
      const std::string tmp = p.tmp;
      discard();
      return notReplaced("write", tmp, err);
    }
  }
  // In the order given: a caller puts the file that vouches for the others last.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    at(i);
    if (::rename(pending[i].tmp.c_str(), pending[i].target.c_str()) != 0) {
      int err = errno;
      for (std::size_t j = i; j < pending.size(); ++j) ::unlink(pending[j].tmp.c_str());
      return notReplaced("rename", pending[i].target, err);
    }
    stepTaken();
  }
  return okStatus();
}

Status writeFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
  return writeFilesAtomic({AtomicFile{path, data, mode}});
}

Result<bool> tryLockFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return sysError("open", path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    return sysError("lock", path, err);
  }
  return true;  // the descriptor stays open: the lock lasts as long as the process
}

long currentProcessId() { return static_cast<long>(::getpid()); }

Status writeFilesAtomic(const std::vector<AtomicFile>& files, std::size_t* failed) {
  return writeFiles(files, failed, false);
}

Status writeUserOnlyFile(const std::string& path, const std::string& data) {
  return writeFiles({AtomicFile{path, data, 0600}}, nullptr, true);
}

bool processAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  for (int tries = 0; got < n && tries < 1000; ++tries) {
    const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r > 0) got += static_cast<std::size_t>(r);
    else if (r < 0 && errno != EINTR) return Error{std::string("系统随机数不可用：") + std::strerror(errno)};
  }
  if (got < n) return Error{"系统随机数不可用"};
  return out;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return sysError("open", path, errno);
  std::vector<DirEntry> out;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back({n, isDirectory(joinPath({path, n}))});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return okStatus();
  if (isDirectory(path)) return okStatus();
  const std::string parent = dirName(path);
  if (parent != path && parent != "." && parent != "/") {
    Status s = makeDirs(parent, mode);
    if (!s) return s;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return sysError("mkdir", path, errno);
  if (!isDirectory(path)) return sysError("mkdir", path, ENOTDIR);
  return okStatus();
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno != ENOENT) return sysError("remove", path, errno);
    return okStatus();
  }
  stepTaken();
  return okStatus();
}

Status removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return okStatus();
  if (S_ISDIR(st.st_mode)) {
    auto entries = listDir(path);
    if (entries) {
      for (const auto& e : *entries) {
        Status s = removeTree(joinPath({path, e.name}));
        if (!s) return s;
      }
    }
    if (::rmdir(path.c_str()) != 0) return sysError("remove", path, errno);
    return okStatus();
  }
  return removeFile(path);
}

Status setMode(const std::string& path, unsigned mode) {
  if (::chmod(path.c_str(), mode) != 0) return sysError("chmod", path, errno);
  return okStatus();
}

std::optional<unsigned> fileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

std::optional<FileStat> fileStat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStat{static_cast<std::uint64_t>(st.st_size),
                  static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool openBrowser(const std::string& url) {
  // xdg-open's own complaints (no desktop, no browser) are replaced by the caller's
  // message, which says what to do; so its output goes nowhere.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  std::string prog = "xdg-open";
  std::vector<char*> argv = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
  const int spawned = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  // xdg-open ends at once when it hands the address over, with a failure status when
  // nothing could open it. Some browsers it starts directly keep it running: after a
  // few seconds that counts as opened, and it is reaped when it ends.
  for (int waited = 0; waited < 50; ++waited) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// The page's copy and paste go through the Windows clipboard only.
Result<std::string> clipboardGet() { return Error{kNoClipboard}; }
Status clipboardSet(const std::string&) { return Error{kNoClipboard}; }

void writeStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void writeStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace orvel::platform

namespace orvel::platform {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

void attachParentConsole() {}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stdinPresent() { return ::fcntl(STDIN_FILENO, F_GETFD) != -1; }

namespace {

// The terminal's settings while a hidden line is read: a signal that ends the program
// there (Ctrl-C, a hang-up, kill) must not leave the terminal without echo.
struct termios echoSaved {};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(kEndingSignals)];

void restoreEchoAndEnd(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoSaved);
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void guardEcho(bool on) {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (on) {
      struct sigaction act {};
      act.sa_handler = restoreEchoAndEnd;
      sigemptyset(&act.sa_mask);
      ::sigaction(kEndingSignals[i], &act, &previousActions[i]);
    } else {
      ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
  }
}

}  // namespace

Result<std::string> readStdinLine(bool hide, std::size_t maxBytes) {
  bool restore = false;
  if (hide && ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &echoSaved) == 0) {
    struct termios quiet = echoSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    guardEcho(true);
    restore = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!restore) guardEcho(false);
  }
  std::string line;
  bool failed = false;
  int err = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      err = errno;
      break;
    }
    if (n == 0 || c == '\n') break;
    if (line.size() >= maxBytes) {
      failed = true;
      break;
    }
    line += c;
  }
  if (restore) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &echoSaved);
    guardEcho(false);
    writeStderr("\n");  // the typed line ending was not echoed
  }
  if (failed) return Error{err ? std::string("读标准输入失败：") + std::strerror(err) : "标准输入的一行太长"};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace orvel::platform

namespace orvel::platform {
bool appsUseDark() { return false; }
}  // namespace orvel::platform
