// The scripted commands: -list, -apply, -undo, -restore and -try, run in the terminal with
// the same checks and engine as the page, without a window or a server.
#pragma once

#include <string>
#include <vector>

#include "app/switches.h"
#include "platform/result.h"

namespace orvel {

// Runs the command the switches name and returns the exit status: 0 when every client
// is ok, 1 when anything was refused, 2 for a usage error.
int runCommandLine(const Switches& sw);

// The page's default model for a client: the first rule naming the client that finds a
// model containing one of its words, else the station's first model ("" when none).
std::string defaultModelFor(const std::string& id, const std::string& name, const std::vector<std::string>& models);

// Text from outside (a station's reply, a file) as a terminal may show it: control
// characters in caret form (ESC is "^["), C1 controls and direction marks as <U+XXXX>,
// bytes that are not UTF-8 as \xHH, tabs as spaces; at most `maxColumns` columns with
// "…" where it was cut (0: no limit).
std::string terminalText(const std::string& text, size_t maxColumns);

// A key as given on standard input or in ORVEL_API_KEY, without the white space and the
// invisible marks (byte-order mark, zero-width characters) around it.
std::string trimKey(const std::string& text);

// The key of a command: one line of standard input with `fromStdin`, else ORVEL_API_KEY;
// trimmed as the page trims a pasted key. Never from an argument.
Result<std::string> readKey(bool fromStdin);
// Asks at the terminal; false for anything but a yes, or when no answer can be read.
Result<bool> confirm(const std::string& question);
// A comma-separated list, each part trimmed, empty parts and repeats left out.
std::vector<std::string> splitList(const std::string& text);

// Terminal columns a UTF-8 text takes (East Asian wide characters count two).
size_t displayWidth(const std::string& text);

}  // namespace orvel
