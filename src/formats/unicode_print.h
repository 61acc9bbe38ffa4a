// Whether a code point is shown as itself when quoting text for a file.
#pragma once

namespace orvel {

// True for letters, marks, numbers, punctuation, symbols and the ASCII space;
// false for other spaces, controls, format characters, private use, surrogates and
// unassigned code points.
bool isPrintableRune(char32_t c);

}  // namespace orvel
