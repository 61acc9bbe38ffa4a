#include "formats/diff.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/json.h"
#include "formats/toml.h"

namespace orvel {

namespace {

struct Line {
  std::string_view text;  // without the line feed
  bool newline;           // whether a line feed ended it
};

std::vector<Line> splitLines(const std::string& s) {
  std::vector<Line> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back({std::string_view(s).substr(start), false});
      break;
    }
    out.push_back({std::string_view(s).substr(start, nl - start), true});
    start = nl + 1;
  }
  return out;
}

enum class Op : char { Keep = ' ', Del = '-', Add = '+' };

struct Edit {
  Op op;
  int a;  // index into the old lines (Keep, Del)
  int b;  // index into the new lines (Keep, Add)
};

// Past this many differing lines the shortest edit script costs too much memory and
// time; the differing middle is then shown as removed, then added, which is still a
// correct diff.
constexpr int kMaxEditDistance = 1000;

// Myers' greedy shortest edit script over interned lines; a..b are already trimmed
// of their common prefix and suffix.
bool myers(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<Edit>& out,
           int aOff, int bOff) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max = std::min(n + m, kMaxEditDistance);
  const int off = max + 1;
  std::vector<int> v(2 * max + 3, 0);
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= max && found < 0; ++d) {
    trace.emplace_back(v.begin() + (off - d - 1 < 0 ? 0 : off - d - 1),
                       v.begin() + std::min<int>(static_cast<int>(v.size()), off + d + 2));
    for (int k = -d; k <= d; k += 2) {
      int x;
      if (k == -d || (k != d && v[off + k - 1] < v[off + k + 1]))
        x = v[off + k + 1];
      else
        x = v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Walk back through the saved frontiers. trace[d] holds v before step d, shifted so
  // that index 0 is diagonal -d-1.
  std::vector<Edit> rev;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& pv = trace[d];
    auto at = [&](int k) { return pv[k + d + 1]; };
    int k = x - y;
    int prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    int prevX = at(prevK);
    int prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      --x, --y;
      rev.push_back({Op::Keep, aOff + x, bOff + y});
    }
    if (x == prevX) {
      --y;
      rev.push_back({Op::Add, -1, bOff + y});
    } else {
      --x;
      rev.push_back({Op::Del, aOff + x, -1});
    }
  }
  while (x > 0 && y > 0) {
    --x, --y;
    rev.push_back({Op::Keep, aOff + x, bOff + y});
  }
  out.insert(out.end(), rev.rbegin(), rev.rend());
  return true;
}

std::vector<Edit> editScript(const std::vector<Line>& a, const std::vector<Line>& b) {
  // Intern each line with its ending, so comparisons are integer compares.
  std::unordered_map<std::string, uint32_t> ids;
  auto idOf = [&](const Line& l) {
    std::string key(l.text);
    if (l.newline) key += '\n';
    return ids.emplace(std::move(key), static_cast<uint32_t>(ids.size())).first->second;
  };
  std::vector<uint32_t> ia, ib;
  ia.reserve(a.size());
  ib.reserve(b.size());
  for (const auto& l : a) ia.push_back(idOf(l));
  for (const auto& l : b) ib.push_back(idOf(l));

  const int n = static_cast<int>(ia.size()), m = static_cast<int>(ib.size());
  int pre = 0;
  while (pre < n && pre < m && ia[pre] == ib[pre]) ++pre;
  int suf = 0;
  while (suf < n - pre && suf < m - pre && ia[n - 1 - suf] == ib[m - 1 - suf]) ++suf;

  std::vector<Edit> edits;
  for (int i = 0; i < pre; ++i) edits.push_back({Op::Keep, i, i});
  std::vector<uint32_t> midA(ia.begin() + pre, ia.end() - suf), midB(ib.begin() + pre, ib.end() - suf);
  if (!myers(midA, midB, edits, pre, pre)) {
    for (int i = pre; i < n - suf; ++i) edits.push_back({Op::Del, i, -1});
    for (int j = pre; j < m - suf; ++j) edits.push_back({Op::Add, -1, j});
  }
  for (int i = 0; i < suf; ++i) edits.push_back({Op::Keep, n - suf + i, m - suf + i});
  return edits;
}

void appendLine(std::string& out, char op, const Line& l) {
  out += op;
  std::string_view t = l.text;
  if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
  out.append(t);
  out += '\n';
  if (!l.newline) out += "\\ No newline at end of file\n";
}

std::string range(int start, int count) {
  // A hunk that holds no line of a side names the line before it.
  if (count == 0) return std::to_string(start) + ",0";
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(start + 1) + "," + std::to_string(count);
}

}  // namespace

std::string unifiedDiff(const std::string& oldText, const std::string& newText,
                        const std::string& oldLabel, const std::string& newLabel, int context) {
  if (oldText == newText) return "";
  std::vector<Line> a = splitLines(oldText), b = splitLines(newText);
  std::vector<Edit> edits = editScript(a, b);

  std::string out = "--- " + oldLabel + "\n+++ " + newLabel + "\n";
  const int total = static_cast<int>(edits.size());
  int i = 0;
  while (i < total) {
    while (i < total && edits[i].op == Op::Keep) ++i;
    if (i == total) break;
    // A hunk: from `context` lines before this change to `context` lines after the
    // last change that is at most 2*context kept lines further on.
    int start = std::max(0, i - context);
    int end = i;
    while (true) {
      while (end < total && edits[end].op != Op::Keep) ++end;
      int keep = end;
      while (keep < total && edits[keep].op == Op::Keep) ++keep;
      if (keep < total && keep - end <= 2 * context) {
        end = keep;
        continue;
      }
      end = std::min(total, end + context);
      break;
    }
    int aStart = -1, bStart = -1, aCount = 0, bCount = 0;
    for (int k = start; k < end; ++k) {
      const Edit& e = edits[k];
      if (e.op != Op::Add) {
        if (aStart < 0) aStart = e.a;
        ++aCount;
      }
      if (e.op != Op::Del) {
        if (bStart < 0) bStart = e.b;
        ++bCount;
      }
    }
    // An empty side starts after the lines of that side that come before the hunk.
    auto before = [&](bool oldSide) {
      int count = 0;
      for (int k = 0; k < start; ++k)
        if (oldSide ? edits[k].op != Op::Add : edits[k].op != Op::Del) ++count;
      return count;
    };
    if (aStart < 0) aStart = before(true);
    if (bStart < 0) bStart = before(false);
    out += "@@ -" + range(aStart, aCount) + " +" + range(bStart, bCount) + " @@\n";
    for (int k = start; k < end; ++k) {
      const Edit& e = edits[k];
      if (e.op == Op::Add)
        appendLine(out, '+', b[e.b]);
      else
        appendLine(out, static_cast<char>(e.op), a[e.a]);
    }
    i = end;
  }
  return out;
}

std::string maskSecret(const std::string& text, const std::string& secret) {
  if (secret.empty()) return text;
  std::string shown = secret.size() > 8 ? secret.substr(0, 4) + "…" : "…";
  // The secret as each format spells it inside a string: raw, JSON-escaped and
  // TOML-escaped (quotes stripped).
  std::vector<std::string> forms{secret};
  for (std::string q : {quoteJSON(secret), tomlQuote(secret)}) {
    if (q.size() >= 2) q = q.substr(1, q.size() - 2);
    if (std::find(forms.begin(), forms.end(), q) == forms.end()) forms.push_back(q);
  }
  std::string out = text;
  for (const auto& form : forms) {
    std::string next;
    size_t pos = 0;
    while (true) {
      size_t hit = out.find(form, pos);
      if (hit == std::string::npos) break;
      next.append(out, pos, hit - pos);
      next += shown;
      pos = hit + form.size();
    }
    next.append(out, pos, std::string::npos);
    out = std::move(next);
  }
  return out;
}

}  // namespace orvel
