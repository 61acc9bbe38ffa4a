// A sentence for the scan about a row that will not write although its client is
// installed (its file belongs to another row, say).
#pragma once

#include <string>

namespace orvel {

// Empty when there is nothing to say about the row `id`.
std::string scanNote(const std::string& id, const std::string& home);

}  // namespace orvel
