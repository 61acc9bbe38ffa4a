// What the program needs to tell itself and this account apart from other processes and
// other accounts: live processes, the system's random numbers, files for this account alone.
#pragma once

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace orvel::platform {

// Whether a process with this identifier exists now (one of another account counts).
bool processAlive(long pid);

// `n` bytes from the system's cryptographic generator; an error when it cannot give them.
Result<std::string> randomBytes(std::size_t n);

// writeFileAtomic for a file this account alone may read, whatever the file was before:
// mode 0600 where the platform has permission bits; on Windows a protected access list
// naming only the current user. Both are set on the temporary copy, so the new text is
// never readable by another account, not even for a moment.
Status writeUserOnlyFile(const std::string& path, const std::string& data);

}  // namespace orvel::platform
