// Scan cost against the bare file-system checks that a scan cannot avoid.
//
// Fixture: a home folder where all eighteen clients are present, and a PATH of 40
// folders with every client executable in the last one, so each lookup walks the
// whole PATH. BM_ScanRows runs Detect and Paths of every row as the scan does;
// BM_RawExistenceChecks stats the same candidate paths and the same PATH entries
// directly, nothing else. Their ratio is the overhead of the table and the seam.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/handlers.h"
#include "clients/clients.h"
#include "locations/locations.h"
#include "platform/platform.h"

namespace {

using orvel::platform::join;

const char* kExecutables[] = {"claude", "codex", "opencode", "openclaw", "hermes", "zcode",
                              "kimi",   "grok",  "agy",      "dsh",      "pi",     "mcode",
                              "mmx",    "qwen",  "codebuddy", "traecli"};

// Candidate folders and files, relative to home, that make every row present.
const char* kPresent[] = {
    ".claude/settings.json",
    "AppData/Local/Claude/claude_desktop_config.json",
    "AppData/Local/Claude-3p/configLibrary/_meta.json",
    ".codex/config.toml",
    ".config/opencode/opencode.json",
    ".openclaw/openclaw.json",
    "AppData/Local/hermes/config.yaml",
    ".zcode/v2/provider_config.json",
    ".workbuddy/models.json",
    "AppData/Local/WorkBuddy/x",
    ".kimi-code/config.toml",
    ".grok/config.toml",
    ".gemini/antigravity-cli/settings.json",
    "AppData/Local/agy/bin/agy.exe",
    ".dsh/profiles/desktop/cordis.patch.yml",
    ".dsh/profiles/work/cordis.patch.yml",
    ".pi/agent/models.json",
    ".minimax/config.yaml",
    ".qwen/settings.json",
    ".codebuddy/models.json",
    "AppData/Roaming/xyz.chatboxapp.app/config.json",
    "AppData/Roaming/xyz.chatboxapp.ce/x",
    "AppData/Roaming/trae_cli/trae_cli.yaml",
};

// Everything the detection of the eighteen rows has to look at on disk.
const char* kCandidates[] = {
    ".claude", ".claude/settings.json", "AppData/Local/Claude", "AppData/Local/Claude-3p",
    ".codex", ".config/opencode/opencode.json", ".config/opencode", ".openclaw",
    "AppData/Local/hermes/config.yaml", ".zcode", ".workbuddy", "AppData/Local/WorkBuddy",
    ".kimi-code", ".grok", ".gemini/antigravity-cli", "AppData/Local/agy/bin/agy.exe", ".dsh",
    ".dsh/profiles", ".pi/agent", ".minimax", ".minimax/config.yaml", ".qwen", ".codebuddy",
    "AppData/Roaming/xyz.chatboxapp.app", "AppData/Roaming/xyz.chatboxapp.ce",
    "AppData/Roaming/trae_cli"};

struct Fixture {
  std::string root;
  std::string home;
  std::vector<std::string> pathDirs;

  Fixture() {
    std::u8string tmp = std::filesystem::temp_directory_path().u8string();
    root = join(std::string(tmp.begin(), tmp.end()), "orvel-scan-bench");
    (void)orvel::platform::removeTree(root);
    home = join(root, "home");
    for (const char* rel : kPresent) {
      std::string p = join(home, rel);
      (void)orvel::platform::makeDirs(orvel::platform::dirName(p));
      (void)orvel::platform::writeFileAtomic(p, "{}");
    }
    std::string path;
    for (int i = 0; i < 40; ++i) {
      std::string dir = join(root, "bin" + std::to_string(i));
      (void)orvel::platform::makeDirs(dir);
      pathDirs.push_back(dir);
      path += (i ? ":" : "") + dir;
    }
    for (const char* exe : kExecutables) {
      std::string p = join(pathDirs.back(), exe);
      (void)orvel::platform::writeFileAtomic(p, "#!/bin/sh\n", 0755);
    }
    orvel::platform::setEnv("PATH", path);
    orvel::platform::setEnv("ORVEL_ONBOARD_HOME", home);
    orvel::platform::setEnv("ORVEL_ONBOARD_DATA", join(root, "data"));
  }
  ~Fixture() { (void)orvel::platform::removeTree(root); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ScanRows(benchmark::State& state) {
  fixture();
  size_t evidence = 0;
  for (auto _ : state) {
    evidence = 0;
    for (const auto& c : orvel::allClients()) {
      auto found = c.Detect(orvel::homeDir());
      auto paths = c.Paths(orvel::homeDir());
      evidence += found.size();
      benchmark::DoNotOptimize(paths);
    }
  }
  state.counters["evidence"] = static_cast<double>(evidence);
}
BENCHMARK(BM_ScanRows);

void BM_RawExistenceChecks(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<std::string> paths;
  for (const char* rel : kCandidates) paths.push_back(join(f.home, rel));
  for (const char* exe : kExecutables)
    for (const auto& dir : f.pathDirs) paths.push_back(join(dir, exe));
  size_t present = 0;
  for (auto _ : state) {
    present = 0;
    for (const auto& p : paths) {
      struct stat st {};
      present += ::stat(p.c_str(), &st) == 0;
    }
  }
  state.counters["present"] = static_cast<double>(present);
  state.counters["checks"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_RawExistenceChecks);

// The whole endpoint, for reference: rows, backups listing, state and JSON.
void BM_HandleScan(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    orvel::Request req;
    orvel::Response res;
    orvel::handleScan(req, res);
    benchmark::DoNotOptimize(res.body);
  }
}
BENCHMARK(BM_HandleScan);

}  // namespace

BENCHMARK_MAIN();
