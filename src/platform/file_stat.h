// Size and time of a file, for cheap "has it changed" tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel::platform {

// Size and last-write time of a regular file (links followed); nullopt when it cannot
// be asked. The time's unit is the platform's own: only comparisons of two answers of
// this function on one machine mean anything.
struct FileStat {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};
std::optional<FileStat> fileStat(const std::string& path);

}  // namespace orvel::platform
