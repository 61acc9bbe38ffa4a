// Line diffs of a configuration file before and after a write, for the preview.
#pragma once

#include <string>
#include <vector>

namespace orvel {

// A unified diff of `oldText` against `newText` with `context` lines around each
// change, headed "--- oldLabel" / "+++ newLabel"; "" when the texts are equal.
// Lines compare with their endings, so a line whose only change is CRLF → LF shows
// as changed; the displayed text drops the "\r". A last line without a line feed is
// followed by "\ No newline at end of file".
std::string unifiedDiff(const std::string& oldText, const std::string& newText,
                        const std::string& oldLabel, const std::string& newLabel, int context = 3);

// One changed region of a line diff: old lines [oldStart, oldEnd) became new lines
// [newStart, newEnd), counted from 0; an empty old range is an insertion before
// oldStart. Lines compare with their endings; regions come in order and never touch.
struct LineChange {
  int oldStart = 0, oldEnd = 0, newStart = 0, newEnd = 0;
};
std::vector<LineChange> lineChanges(const std::string& oldText, const std::string& newText);

// `text` with every occurrence of the secret (as written raw, or escaped the way JSON
// and TOML strings would carry it) replaced by its first four characters and "…"
// ("…" alone for a secret of eight characters or fewer, which four would all but give away).
std::string maskSecret(const std::string& text, const std::string& secret);

// A diff of configuration files with every secret hidden, old lines and new: the key
// as maskSecret hides it, however a format escapes it inside a string; every value
// whose name marks a secret (…KEY, …TOKEN, …SECRET, apiKey, api_key, Authorization,
// password…), quoted or not, over several lines or one; "Bearer"/"Basic" credentials;
// and wherever else such a value shows again. A model id that starts with the key
// shows as it is.
std::string maskDiffSecrets(const std::string& diff, const std::string& key);

}  // namespace orvel
