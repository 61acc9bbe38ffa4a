// The operating-system seam: the only place that knows which system it runs on.
// Text in and out is UTF-8; on Windows everything reaches Win32 as UTF-16.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace orvel::platform {

// ---- environment ----
// The variable's value; nullopt when it is not set (an empty value is set).
std::optional<std::string> getEnv(const std::string& name);
// The value, or "" when unset.
std::string envOr(const std::string& name);
bool setEnv(const std::string& name, const std::string& value);  // for tests
bool unsetEnv(const std::string& name);                          // for tests
// The user's profile folder: USERPROFILE / HOME, else the account's own (the user
// database, the profile's known folder); "" when there is none.
std::string userProfileDir();
std::string workingDir();

// ---- paths as text ----
char separator();  // '\\' on Windows, '/' elsewhere
// Joins the non-empty segments with the platform separator and cleans the result.
std::string joinPath(const std::vector<std::string>& segments);
template <class... S>
std::string join(const S&... segments) {
  return joinPath(std::vector<std::string>{std::string(segments)...});
}
// Lexical clean: repeated separators folded, "." dropped, ".." removes the previous
// segment (never above the root); "" becomes ".". On Windows both "/" and "\\" count
// as separators and the result uses "\\"; the drive or UNC prefix is kept.
std::string cleanPath(const std::string& path);
// The same rules for a given platform; used directly by tests of both flavours.
std::string cleanPathFor(const std::string& path, bool windows);
bool isAbsolutePath(const std::string& path);
bool isAbsolutePathFor(const std::string& path, bool windows);
std::string baseName(const std::string& path);  // last segment
// The start of a file name for a temporary file beside it: at most 64 bytes, cut at a
// character boundary, so that the temporary name stays within the file system's limit
// even where the name itself is near it.
std::string temporaryStem(const std::string& path);
std::string dirName(const std::string& path);   // all but the last segment, cleaned
std::string extension(const std::string& path); // ".json", or "" when none
// A name Windows opens as a device whatever folder it is in: CON, PRN, AUX, NUL,
// COM0-9, LPT0-9 (digits or the superscripts ¹-⁹), CONIN$, CONOUT$, in any letter
// case, with any extension, and with the trailing dots and spaces Windows strips.
bool isDeviceName(const std::string& name);

// ---- files ----
Result<std::string> readFile(const std::string& path);
// Whole-file write with atomic replace: a temporary file in the same folder, then a
// rename over the target (symbolic links are followed as the system follows them).
// Never a write in place: when the temporary file cannot be made, completed or renamed,
// the target stays as it was and the error says why (kDiskFull first for a full disk,
// then kFileKept). Where the platform has permission
// bits, a new file gets `mode` and an existing file keeps its own. A read-only file
// is refused ("文件是只读的：PATH"), never replaced. Our own temporary files left in
// that folder by an interrupted write are removed first.
inline constexpr const char* kDiskFull = "磁盘已满（没有剩余空间或文件数已用完）";
inline constexpr const char* kFileKept = "文件保持原样";
Status writeFileAtomic(const std::string& path, const std::string& data, unsigned mode = 0644);
// writeFileAtomic for several files made durable together: every temporary copy is
// written, then all of them reach the disk behind as few barriers as the system has
// (one for a set on one Linux file system; Windows flushes each file), then they are
// renamed over their targets in the order given. Until the first rename nothing is
// replaced; a rename that fails stops the rest, whose targets stay as they were. An
// interrupted call leaves every target old or new. `failed`, when given, gets the
// position of the file an error is about.
struct AtomicFile {
  std::string path;
  std::string data;
  unsigned mode = 0644;
};
Status writeFilesAtomic(const std::vector<AtomicFile>& files, std::size_t* failed = nullptr);
// The refusal writeFileAtomic would give for a read-only file, checked ahead of a
// series of writes; a missing file passes.
Status checkWritable(const std::string& path);
bool fileExists(const std::string& path);  // any kind of entry
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
struct DirEntry {
  std::string name;
  bool isDir = false;
};
// Entries of a folder (no "." or ".."), in byte order of their names.
Result<std::vector<DirEntry>> listDir(const std::string& path);
// Creates the folder and its missing parents with `mode` where the platform has it.
Status makeDirs(const std::string& path, unsigned mode = 0755);
Status removeFile(const std::string& path);  // a missing file is not an error
Status removeTree(const std::string& path);  // for tests and clean-up
// Permission bits; on Windows only the owner's write bit counts (the read-only attribute).
Status setMode(const std::string& path, unsigned mode);
// Permission bits where the platform has them; nullopt elsewhere or on failure.
std::optional<unsigned> fileMode(const std::string& path);

// An exclusive lock on the file (created when missing), held by this process until it
// ends: true when taken, false when another holder has it. The system drops the lock
// with its holder, so a crash never leaves a stale one.
Result<bool> tryLockFile(const std::string& path);
// This process's identifier as the system shows it.
long currentProcessId();

// ---- executables ----
// The executable search along PATH: PATHEXT and the Windows rules there, the
// execute bit elsewhere. "" when not found.
std::string lookPath(const std::string& name);

// ---- HTTP ----
struct HttpResult {
  int status = 0;
  std::string body;  // at most the body cap
};
struct HttpGetOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  int timeoutMs = 20000;        // for the whole exchange
  std::size_t maxBody = 4194304;
};
// One GET without retries. An address that is not a valid http(s) URL gives
// "地址无效：…"; a transport failure gives the client's error text.
// The error text never contains header values.
Result<HttpResult> httpGet(const std::string& url, const HttpGetOptions& options);
// The address check that httpGet makes first, with the same error text, for callers
// that must tell a bad address from a failed exchange.
Status checkHttpURL(const std::string& url);

// ---- secrets ----
// Protects a secret for the current user and returns what to keep in our own files:
// on Windows the CryptProtectData blob; on Linux only a reference to the entry, named
// by `slot`, in the desktop's Secret Service (a second save to the same slot replaces
// the first). Where no such service answers it fails: the secret is then not stored.
Result<std::string> protectSecret(const std::string& plain, const std::string& slot = "");
Result<std::string> unprotectSecret(const std::string& blob);
// Whether protectSecret can work at all here (false where no such service exists).
bool canProtectSecrets();

// ---- desktop ----
// The system's app theme is dark (Windows: AppsUseLightTheme is 0); false elsewhere.
bool appsUseDark();
// Opens the default browser; false when it could not be opened (no opener, or the
// opener found nothing to open it with).
bool openBrowser(const std::string& url);

// ---- clipboard (Unicode text) ----
// Reads the clipboard's text; "" when it holds no text.
Result<std::string> clipboardGet();
Status clipboardSet(const std::string& text);
inline constexpr const char* kClipboardBusy = "剪贴板被别的程序占用";
// Where the system has no clipboard this program can use.
inline constexpr const char* kNoClipboard = "这个系统不支持剪贴板（只在 Windows 上可用）";

// ---- process output ----
// Writes UTF-8 text to standard output / error (a console on Windows included).
void writeStdout(const std::string& text);
void writeStderr(const std::string& text);

// Whether standard input is a person at a terminal (not a pipe, a file or nothing).
bool stdinIsTerminal();
// Whether the process has a standard input at all. A Windows program with a window,
// started from a console without a pipe or file, has none: the console does not give
// it the keyboard.
bool stdinPresent();
// One line from standard input without its line ending, up to `maxBytes`; at the end of
// input, what came before it. `hide` keeps a terminal from echoing what is typed; when
// the program is ended meanwhile (Ctrl-C), the echo is back before it ends.
Result<std::string> readStdinLine(bool hide, std::size_t maxBytes = 65536);

// The program's arguments after its name, as UTF-8 (read as UTF-16 on Windows).
std::vector<std::string> commandLineArgs(int argc, char** argv);
// A GUI program started from a console shows its output there.
void attachParentConsole();

// ---- steps of a change (tests) ----
// Numbers the steps of a change made on this thread while a ChangeSteps lives: each file
// renamed into place, each file removed. With ORVEL_ONBOARD_TEST_EXIT_AT_STEP=N in the
// environment, the N-th step ends the process at once with kExitAtStepStatus, as a
// crash or a kill would, so that a test can cut a change off after any of its steps.
// Without that variable, or outside a change, a step does nothing.
inline constexpr int kExitAtStepStatus = 86;
class ChangeSteps {
 public:
  ChangeSteps();
  ~ChangeSteps();
  ChangeSteps(const ChangeSteps&) = delete;
  ChangeSteps& operator=(const ChangeSteps&) = delete;
};
// Called by the file functions after each step.
void stepTaken();

// ---- time ----
// RFC 3339 to the second in local time with the zone offset, e.g. 2026-12-16T10:15:12+08:00.
std::string nowRFC3339();

}  // namespace orvel::platform
