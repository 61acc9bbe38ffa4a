// Reading the program's own files without trusting them: a file in the data folder
// that something replaced by a link, a pipe or a device must not lead a read elsewhere,
// stop it, or make it grow without end.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace orvel::platform {

// Whether the entry itself is a symbolic link (on Windows any reparse point: a link or
// a junction).
bool isLink(const std::string& path);

// The bytes of a plain file that is not a link, at most `maxBytes` long. A link, a
// folder, a pipe, a device or a longer file is refused without reading it (nothing
// waits on a pipe, nothing grows past the cap).
Result<std::string> readPlainFile(const std::string& path, std::size_t maxBytes);
inline constexpr const char* kNotPlainFile = "不是普通文件（是链接、文件夹、管道或设备）";
inline constexpr const char* kFileTooLarge = "文件大得不像配置文件";

}  // namespace orvel::platform
