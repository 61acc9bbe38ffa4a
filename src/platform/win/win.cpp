// Windows side of the OS seam. Every path and environment name reaches Win32 as UTF-16,
// so a profile folder such as C:\Users\张三 works everywhere.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/file_stat.h"
#include "platform/plain_file.h"
#include "platform/win/wide.h"

namespace orvel::win {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* utf16, size_t length) {
  if (length == 0) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring& utf16) { return narrow(utf16.data(), utf16.size()); }

std::string errorText(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = narrow(buf, n);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "系统错误 " + std::to_string(code);
  return text;
}

}  // namespace orvel::win

namespace orvel::platform {

using win::narrow;
using win::widen;

namespace {

bool diskFull(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// A full disk is named first: it is the one cause the user can see to at once.
Error sysError(const std::string& op, const std::string& path, DWORD code) {
  const std::string text = op + " " + path + ": " + win::errorText(code);
  return Error{diskFull(code) ? std::string(kDiskFull) + "\xEF\xBC\x9A" + text : text};
}

// A replacement that could not be completed: the target was not touched.
Error notReplaced(const std::string& op, const std::string& path, DWORD code) {
  const std::string text = op + " " + path + ": " + win::errorText(code);
  return Error{(diskFull(code) ? std::string(kDiskFull) + "，" : std::string()) + kFileKept + "\xEF\xBC\x9A" + text};
}

bool writeAll(HANDLE h, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data() + off, chunk, &written, nullptr)) return false;
    off += written;
  }
  return true;
}

// A symbolic link is replaced through its target, not turned into a plain file.
std::string resolveLinks(const std::string& path) {
  std::wstring w = widen(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::vector<wchar_t> buf(32768);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return path;
  std::wstring final(buf.data(), n);
  if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) final = L"\\\\" + final.substr(8);
  else if (final.rfind(L"\\\\?\\", 0) == 0) final = final.substr(4);
  return narrow(final);
}

std::atomic<unsigned> tmpCounter{0};

// Temporary files this program names ".NAME.tmp-PID-N". One left by an interrupted
// write is removed the next time the folder is written.
bool isOurTemporaryName(const std::string& name) {
  size_t at = name.rfind(".tmp-");
  if (name.empty() || name[0] != '.' || at == std::string::npos || at < 2) return false;
  std::string rest = name.substr(at + 5);
  size_t dash = rest.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  return true;
}

void removeLeftoverTemporaries(const std::string& folder) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(widen(joinPath({folder, ".*.tmp-*"})).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  do {
    std::string n = narrow(fd.cFileName);
    if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && isOurTemporaryName(n))
      stale.push_back(joinPath({folder, n}));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  for (const auto& f : stale) DeleteFileW(widen(f).c_str());
}

// Writes of this process are serialised, so that the clean-up above never takes the
// temporary file of a write still under way.
std::mutex writeLock;

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wname = widen(name);
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> buf(n);
  DWORD m = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  return narrow(buf.data(), m);
}

std::string envOr(const std::string& name) { return getEnv(name).value_or(""); }

bool setEnv(const std::string& name, const std::string& value) {
  return SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str()) != 0;
}

bool unsetEnv(const std::string& name) { return SetEnvironmentVariableW(widen(name).c_str(), nullptr) != 0; }

std::string userProfileDir() {
  if (std::string profile = envOr("USERPROFILE"); !profile.empty()) return profile;
  // Started without an environment: the account's own profile folder.
  PWSTR known = nullptr;
  std::string dir;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DONT_VERIFY, nullptr, &known)) && known) dir = narrow(known);
  CoTaskMemFree(known);
  return dir;
}

std::string workingDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::vector<wchar_t> buf(n + 1);
  DWORD m = GetCurrentDirectoryW(n + 1, buf.data());
  return narrow(buf.data(), m);
}

// Reads `h` to its end and closes it; a file that grows past `maxBytes` while it is
// read is refused.
static Result<std::string> readToEnd(HANDLE h, const std::string& path, std::size_t maxBytes, std::size_t expected) {
  std::string out;
  out.reserve(expected);
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      DWORD err = GetLastError();
      CloseHandle(h);
      return sysError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, n);
    if (out.size() > maxBytes) {
      CloseHandle(h);
      return Error{std::string(kFileTooLarge) + "\xEF\xBC\x9A" + path};
    }
  }
  CloseHandle(h);
  return out;
}

Result<std::string> readFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  return readToEnd(h, path, SIZE_MAX, 0);
}

bool isLink(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

Result<std::string> readPlainFile(const std::string& path, std::size_t maxBytes) {
  // The reparse point itself is opened, never what it points to; a device or a pipe
  // is told apart by its type before anything is read.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return Error{std::string(kNotPlainFile) + "\xEF\xBC\x9A" + path};
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) {
    CloseHandle(h);
    return Error{std::string(kFileTooLarge) + "\xEF\xBC\x9A" + path};
  }
  return readToEnd(h, path, maxBytes, static_cast<size_t>(size));
}

Status checkWritable(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widen(resolveLinks(path)).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) && (attrs & FILE_ATTRIBUTE_READONLY))
    return Error{"文件是只读的：" + path};
  return okStatus();
}

namespace {

// A security descriptor whose protected access list grants the current user alone full
// access: nothing is inherited from the folder, so no other account can read the file.
class UserOnlySecurity {
 public:
  UserOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(aclSize);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    ok_ = InitializeAcl(acl, aclSize, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
          InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = &sd_;
    sa_.bInheritHandle = FALSE;
  }
  bool ok() const { return ok_; }
  SECURITY_ATTRIBUTES* attributes() { return &sa_; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
  bool ok_ = false;
};

}  // namespace

// userOnly: a protected access list naming only the current user, on the temporary copy.
static Status writeFiles(const std::vector<AtomicFile>& files, std::size_t* failed, bool userOnly) {
  auto at = [failed](std::size_t i) {
    if (failed) *failed = i;
  };
  std::lock_guard<std::mutex> guard(writeLock);
  struct Pending {
    std::string target, tmp;
  };
  std::vector<Pending> pending;
  std::vector<std::string> cleaned;  // folders whose leftovers went before our own temporaries
  auto discard = [&pending] {
    for (const Pending& p : pending) DeleteFileW(widen(p.tmp).c_str());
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
    const std::string folder = dirName(p.target);
    if (std::find(cleaned.begin(), cleaned.end(), folder) == cleaned.end()) {
      removeLeftoverTemporaries(folder);
      cleaned.push_back(folder);
    }
    p.tmp = joinPath({folder, "." + temporaryStem(p.target) + ".tmp-" + std::to_string(GetCurrentProcessId()) +
                                  "-" + std::to_string(tmpCounter.fetch_add(1))});
    const std::wstring wtmp = widen(p.tmp);
    // Never a write in place: a write cut off half-way (a full disk, a crash) would leave
    // the user's file part old, part new. Without a whole temporary copy the file stays.
    // Windows has no barrier for a set of files: each copy is flushed on its own.
    std::optional<UserOnlySecurity> security;
    if (userOnly && !security.emplace().ok()) {
      DWORD err = GetLastError();
      discard();
      return notReplaced("protect", p.tmp, err);
    }
    HANDLE h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, security ? security->attributes() : nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      discard();
      return notReplaced("create", p.tmp, err);
    }
    pending.push_back(p);
    bool ok = writeAll(h, file.data) && FlushFileBuffers(h);
    DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) {
      discard();
      return notReplaced("write", p.tmp, err);
    }
  }
  // In the order given: a caller puts the file that vouches for the others last.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    at(i);
    const std::wstring wtmp = widen(pending[i].tmp);
    const std::wstring wtarget = widen(pending[i].target);
    // A scanner or the client itself may hold the file open for a moment.
    for (int attempt = 0;; ++attempt) {
      if (MoveFileExW(wtmp.c_str(), wtarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
      DWORD err = GetLastError();
      if (attempt < 10 && (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION)) {
        Sleep(100);
        continue;
      }
      for (std::size_t j = i; j < pending.size(); ++j) DeleteFileW(widen(pending[j].tmp).c_str());
      return notReplaced("rename", pending[i].target, err);
    }
    stepTaken();
  }
  return okStatus();
}

Status writeFilesAtomic(const std::vector<AtomicFile>& files, std::size_t* failed) {
  return writeFiles(files, failed, false);
}

Status writeUserOnlyFile(const std::string& path, const std::string& data) {
  return writeFiles({AtomicFile{path, data, 0600}}, nullptr, true);
}

Status writeFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
  return writeFilesAtomic({AtomicFile{path, data, mode}});
}

Result<bool> tryLockFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
    return sysError("lock", path, err);
  }
  return true;  // the handle stays open: the lock lasts as long as the process
}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool processAlive(long pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to open
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
}

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                                               BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return Error{"系统随机数不可用"};
  return out;
}

bool fileExists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isRegularFile(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<FileStat> fileStat(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widen(resolveLinks(path)).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return FileStat{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                  static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                            data.ftLastWriteTime.dwLowDateTime)};
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(widen(joinPath({path, "*"})).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND && isDirectory(path)) return std::vector<DirEntry>{};
    return sysError("open", path, err);
  }
  std::vector<DirEntry> out;
  do {
    std::string n = narrow(fd.cFileName);
    if (n == "." || n == "..") continue;
    out.push_back({n, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status makeDirs(const std::string& path, unsigned) {
  if (path.empty() || isDirectory(path)) return okStatus();
  const std::string parent = dirName(path);
  if (parent != path && parent != ".") {
    Status s = makeDirs(parent, 0755);
    if (!s) return s;
  }
  if (!CreateDirectoryW(widen(path).c_str(), nullptr)) {
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS || !isDirectory(path)) return sysError("mkdir", path, err);
  }
  return okStatus();
}

Status removeFile(const std::string& path) {
  if (!DeleteFileW(widen(path).c_str())) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return sysError("remove", path, err);
    return okStatus();
  }
  stepTaken();
  return okStatus();
}

Status removeTree(const std::string& path) {
  if (!fileExists(path)) return okStatus();
  if (isDirectory(path)) {
    auto entries = listDir(path);
    if (entries) {
      for (const auto& e : *entries) {
        Status s = removeTree(joinPath({path, e.name}));
        if (!s) return s;
      }
    }
    if (!RemoveDirectoryW(widen(path).c_str())) return sysError("remove", path, GetLastError());
    return okStatus();
  }
  return removeFile(path);
}

// Windows has no permission bits of this kind; the ACL of the profile already keeps
// other users out. Only the owner's write bit means something: without it the file
// gets the read-only attribute, with it the attribute goes.
Status setMode(const std::string& path, unsigned mode) {
  std::wstring w = widen(path);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return sysError("chmod", path, GetLastError());
  DWORD wanted = (mode & 0200) ? (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY}) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (wanted == attrs) return okStatus();
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileAttributesW(w.c_str(), wanted)) return sysError("chmod", path, GetLastError());
  return okStatus();
}
std::optional<unsigned> fileMode(const std::string&) { return std::nullopt; }

bool openBrowser(const std::string& url) {
  // cmd /c start "" URL: the empty title keeps start from reading the address as one.
  std::wstring cmdline = L"cmd /c start \"\" \"" + widen(url) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

namespace {
void writeHandle(DWORD which, const std::string& text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = widen(text);
    DWORD n = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
  } else {
    writeAll(h, text);
  }
}
}  // namespace

void writeStdout(const std::string& text) { writeHandle(STD_OUTPUT_HANDLE, text); }
void writeStderr(const std::string& text) { writeHandle(STD_ERROR_HANDLE, text); }

}  // namespace orvel::platform

namespace orvel::platform {

std::vector<std::string> commandLineArgs(int, char**) {
  int n = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(narrow(std::wstring(wargv[i])));
  if (wargv) LocalFree(wargv);
  return out;
}

void attachParentConsole() {
  auto missing = [](DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN;
  };
  // Redirected output (a pipe or a file) is kept as it is.
  if (!missing(STD_OUTPUT_HANDLE) && !missing(STD_ERROR_HANDLE)) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  if (missing(STD_OUTPUT_HANDLE)) SetStdHandle(STD_OUTPUT_HANDLE, out);
  if (missing(STD_ERROR_HANDLE)) SetStdHandle(STD_ERROR_HANDLE, out);
}

bool stdinIsTerminal() {
  // A GUI program started from a console without redirection gets no input handle at
  // all: the person is at that console.
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;
  DWORD type = GetFileType(h);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_UNKNOWN;
}

bool stdinPresent() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

namespace {
// The console's input mode while a hidden line is read, for the Ctrl-C handler.
HANDLE echoHandle = nullptr;
DWORD echoMode = 0;

BOOL WINAPI restoreEcho(DWORD) {
  if (echoHandle) SetConsoleMode(echoHandle, echoMode);
  return FALSE;  // then the default handler ends the program
}
}  // namespace

Result<std::string> readStdinLine(bool hide, std::size_t maxBytes) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Error{"没有可读的标准输入"};
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    if (hide) {
      echoHandle = h;
      echoMode = mode;
      SetConsoleCtrlHandler(restoreEcho, TRUE);
      SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    std::wstring wide;
    bool failed = false;
    for (;;) {
      wchar_t c;
      DWORD n = 0;
      if (!ReadConsoleW(h, &c, 1, &n, nullptr)) {
        failed = true;
        break;
      }
      if (n == 0 || c == L'\n') break;
      if (wide.size() >= maxBytes) {
        failed = true;
        break;
      }
      wide += c;
    }
    if (hide) {
      SetConsoleMode(h, mode);
      SetConsoleCtrlHandler(restoreEcho, FALSE);
      echoHandle = nullptr;
      writeStderr("\n");
    }
    if (failed) return Error{"读标准输入失败"};
    std::string line = narrow(wide);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::string line;
  for (;;) {
    char c;
    DWORD n = 0;
    if (!ReadFile(h, &c, 1, &n, nullptr)) {
      DWORD err = GetLastError();
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;
      return Error{"读标准输入失败：" + orvel::win::errorText(err)};
    }
    if (n == 0 || c == '\n') break;
    if (line.size() >= maxBytes) return Error{"标准输入的一行太长"};
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace orvel::platform

namespace orvel::platform {

bool appsUseDark() {
  DWORD value = 1, size = sizeof value, type = 0;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  LONG rc = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && value == 0;
}

}  // namespace orvel::platform
