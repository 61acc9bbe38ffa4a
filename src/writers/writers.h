// The client writers: each turns the build parameters and the client's current files
// into the complete new text of every file it changes. A writer only reads; the apply
// engine does all writing.
#pragma once

#include <map>
#include <string>

#include "catalog/catalog.h"
#include "platform/result.h"

namespace orvel {

// Absolute path → the complete new text of that file. Every path is one of the
// client's configuration paths, spelled exactly as its path list spells it.
using FileMap = std::map<std::string, std::string>;

// One declaration per client; the client table names the ones that exist.
Result<FileMap> buildClaudeCode(const std::string& home, const Params& p);
Result<FileMap> buildClaudeDesktop(const std::string& home, const Params& p);
Result<FileMap> buildCodex(const std::string& home, const Params& p);
Result<FileMap> buildOpenCode(const std::string& home, const Params& p);
Result<FileMap> buildOpenClaw(const std::string& home, const Params& p);
Result<FileMap> buildHermes(const std::string& home, const Params& p);
Result<FileMap> buildZCode(const std::string& home, const Params& p);
Result<FileMap> buildWorkBuddy(const std::string& home, const Params& p);
Result<FileMap> buildKimi(const std::string& home, const Params& p);
Result<FileMap> buildGrok(const std::string& home, const Params& p);
Result<FileMap> buildAntigravity(const std::string& home, const Params& p);
Result<FileMap> buildDsh(const std::string& home, const Params& p);
Result<FileMap> buildPi(const std::string& home, const Params& p);
Result<FileMap> buildMinimaxCode(const std::string& home, const Params& p);
Result<FileMap> buildQwen(const std::string& home, const Params& p);
Result<FileMap> buildCodeBuddy(const std::string& home, const Params& p);
Result<FileMap> buildChatbox(const std::string& home, const Params& p);
Result<FileMap> buildTrae(const std::string& home, const Params& p);

}  // namespace orvel
