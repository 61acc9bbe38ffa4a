#include "formats/merge.h"

#include <vector>

#include "formats/diff.h"

namespace orvel {

namespace {

std::vector<std::string> linesOf(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    size_t end = nl == std::string::npos ? s.size() : nl + 1;
    out.push_back(s.substr(start, end - start));
    start = end;
  }
  return out;
}

// Whether the write's change `w` (in the current file's lines) meets the user's change
// `u` (also in the current file's lines). An insertion meets a change only strictly
// inside it; a removal by the user meets a change that reaches up to where it was.
bool meets(const LineChange& w, const LineChange& u) {
  const int ws = w.oldStart, we = w.oldEnd, us = u.newStart, ue = u.newEnd;
  if (ws < we && us < ue) return ws < ue && us < we;
  if (ws == we && us < ue) return us < ws && ws < ue;
  if (us == ue && ws < we) return ws <= us && us <= we;
  return ws == us;
}

}  // namespace

keptEdits keepUserEdits(const std::string& written, const std::string& current, const std::string& planned) {
  const std::vector<LineChange> user = lineChanges(written, current);
  if (user.empty()) return {planned, 0};
  const std::vector<std::string> cur = linesOf(current), next = linesOf(planned);
  keptEdits out;
  int at = 0;  // next line of `current` to copy
  // A region that changes several lines in a row is taken line by line (the rest as
  // one insertion or removal at its end): a writer that rewrites our model line next
  // to the name the user changed must still bring the model line up to date.
  std::vector<LineChange> changes;
  for (const LineChange& w : lineChanges(current, planned)) {
    const int k = w.oldEnd - w.oldStart, m = w.newEnd - w.newStart, both = k < m ? k : m;
    for (int i = 0; i < both; ++i)
      changes.push_back({w.oldStart + i, w.oldStart + i + 1, w.newStart + i, w.newStart + i + 1});
    if (k != m) changes.push_back({w.oldStart + both, w.oldEnd, w.newStart + both, w.newEnd});
  }
  for (const LineChange& w : changes) {
    for (; at < w.oldStart; ++at) out.text += cur[at];
    bool edited = false;
    for (const LineChange& u : user) edited = edited || meets(w, u);
    if (edited) {
      for (int i = w.oldStart; i < w.oldEnd; ++i) out.text += cur[i];
      ++out.kept;
    } else {
      for (int i = w.newStart; i < w.newEnd; ++i) out.text += next[i];
    }
    at = w.oldEnd;
  }
  for (; at < static_cast<int>(cur.size()); ++at) out.text += cur[at];
  return out;
}

}  // namespace orvel
