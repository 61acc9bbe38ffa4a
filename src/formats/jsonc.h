// Reading JSON files that may carry comments (JSONC), and small operations on the
// JSON tree that the client writers share.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.h"
#include "formats/parse_once.h"
#include "platform/result.h"

namespace orvel {

// The text with every comment removed; `onComment` gets each comment in order of
// appearance: a line comment from "//" up to and including its line feed (or the end
// of the text), a block comment from "/*" up to and including "*/" (or the end of the
// text). Comments are recognised only outside double- and single-quoted strings. A
// line comment leaves its line feed in the output; a block comment leaves nothing.
// Never fails: unclosed strings and comments run to the end of the text.
std::string walkJSONC(std::string_view text,
                      const std::function<void(const std::string& comment)>& onComment);
std::string stripJSONC(std::string_view text);
std::vector<std::string> extractJSONCComments(std::string_view text);

// The keys of the object that the top-level key `topKey` holds, in the order the text
// has them (each at its first place; of two top-level `topKey`s the later one, as a
// parse keeps it). For readers whose client goes through an object in file order,
// where the parsed tree has its keys sorted. `text` is JSON without comments; nothing
// is found in text that is not.
std::vector<std::string> keysInTextOrder(std::string_view text, std::string_view topKey);

// Keeps a user's comments when a file is rewritten: every comment of `oldText`,
// joined with "\n", then "\n", then `newText`; `newText` alone when there are none.
// A comment cut short by the end of the old text is completed: an open block comment
// gets " */" (else it would swallow the new text), a line comment its line feed.
std::string withLeadingComments(std::string_view oldText, std::string_view newText);

// The file's JSON object with comments removed; null when the file cannot be read,
// is not valid JSON, or does not hold an object (null included). For readers to whom
// a missing or broken file just means there is nothing to find. Shared and read-only:
// under ParseOnce the same text gives the same object.
SharedJson readJSON(const std::string& path);
// The object, or an empty object for null.
const Json& jsonObjectOrEmpty(const SharedJson& doc);

// For writers: an empty or blank text, and the JSON text null, give an empty object.
// Any other text that is not a JSON object (after comments are removed) gives
// "<label> 不是合法 JSON：<reason>".
Result<Json> parseJSONObject(std::string_view text, std::string_view label);

// The file's whole content, or "" when it cannot be read (a missing file included).
std::string readText(const std::string& path);

// While one is alive, readText and readJSON on this thread read `files` (path → text,
// paths spelled exactly as the callers spell them) instead of those files on disk.
// The write check uses it to ask a client's managed test about texts not yet written.
class ReadOverlay {
 public:
  explicit ReadOverlay(const std::map<std::string, std::string>& files);
  ~ReadOverlay();
  ReadOverlay(const ReadOverlay&) = delete;
  ReadOverlay& operator=(const ReadOverlay&) = delete;

 private:
  const std::map<std::string, std::string>* previous_;
};

// Descends through `keys`, putting a new empty object under each key whose value is
// not an object (replacing a text, an array, ...). Returns the innermost object;
// `object` itself becomes an empty object when it is not one.
Json& ensureObject(Json& object, std::initializer_list<std::string_view> keys);

// Sets `key` to `value` when it is present and removes `key` when it is absent.
void setBoolField(Json& object, std::string_view key, std::optional<bool> value);

// A JSON array of the texts, in order.
Json toAnySlice(const std::vector<std::string>& texts);

}  // namespace orvel
