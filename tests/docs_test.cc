// The commands that the README and the manual page show, run as a user pastes them, each
// against a demo store, and checked for what the text beside them says.
//
// The commands are the lines of the README's sh blocks (a trailing "# ..." comment dropped),
// the README's inline code that begins with "lithours ", and the indented lines of EXAMPLES in
// the manual page as man renders it. Each is run by a recipe below, or left out by the short
// list of commands that cannot run here; a command that neither knows fails the test.
//
// A line that is one simple command, words and the NAME=value assignments before them, runs
// as the command itself, its words as the shell would make them; only a line that needs the
// shell's own syntax, a pipe or a glob say, runs through sh. On macOS, System Integrity
// Protection strips libfaketime from /bin/sh, from what it starts and from the system's own
// programs, so the recipes that need a pinned clock there skip on macOS, saying so.

#include <absl/strings/ascii.h>
#include <absl/strings/str_replace.h>
#include <absl/strings/str_split.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

// The SQLite shell's queries that the README shows, as it shows them.
const std::string kNewestQuery =
    R"sh(sqlite3 -readonly -header copy/knowledgeC.db "SELECT datetime(ZENDDATE + 978307200, 'unixepoch') AS utc, datetime(ZENDDATE + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS mac_local FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 ORDER BY ZENDDATE DESC LIMIT 1")sh";
const std::string kOffsetsQuery =
    R"sh(sqlite3 -readonly -header copy/knowledgeC.db "SELECT ZSECONDSFROMGMT / 3600.0 AS utc_offset, date(MIN(ZSTARTDATE) + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS first, date(MAX(ZENDDATE) + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS last, COUNT(*) AS intervals FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 GROUP BY ZSECONDSFROMGMT ORDER BY MIN(ZSTARTDATE)")sh";
const std::string kLengthsQuery =
    R"sh(sqlite3 -readonly -header "$HOME/Library/Application Support/Knowledge/knowledgeC.db" "SELECT datetime(ZSTARTDATE + 978307200, 'unixepoch', 'localtime') AS start, ROUND((ZENDDATE - ZSTARTDATE) / 60.0, 1) AS minutes FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 AND ZENDDATE + 978307200 >= CAST(strftime('%s', 'now', 'localtime', 'start of day', '-29 days', 'utc') AS INTEGER) AND ZSTARTDATE + 978307200 < CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER) + 86400 ORDER BY ZSTARTDATE DESC")sh";
const std::string kSystemQuery =
    R"sh(sudo sqlite3 -readonly -header /private/var/db/CoreDuet/Knowledge/knowledgeC.db "SELECT ZSTREAMNAME AS stream, COUNT(*) AS rows, SUM(ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1) AS lit FROM ZOBJECT GROUP BY ZSTREAMNAME")sh";
const std::string kShmCleanup =
    R"sh(for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do if [ -e "$f" ] && [ -d /proc/self ] && [ ! -d "/proc/${f##*_}" ]; then rm -f "$f"; fi; done)sh";
const std::string kStreamsQuery =
    R"sh(sqlite3 -readonly -header "$HOME/Library/Application Support/Knowledge/knowledgeC.db" "SELECT ZSTREAMNAME AS stream, COUNT(*) AS rows, date(MAX(ZENDDATE) + 978307200, 'unixepoch', 'localtime') AS newest, SUM(ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1) AS lit, SUM(ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 AND ZENDDATE + 978307200 >= CAST(strftime('%s', 'now', 'localtime', 'start of day', '-29 days', 'utc') AS INTEGER) AND ZSTARTDATE + 978307200 < CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER) + 86400) AS lit_in_map FROM ZOBJECT GROUP BY ZSTREAMNAME")sh";

const std::string kSilentQuery =
    R"sh(sqlite3 -readonly -header "$HOME/Library/Application Support/Knowledge/knowledgeC.db" "SELECT datetime(silent_from + 978307200, 'unixepoch', 'localtime') AS silent_from, datetime(silent_until + 978307200, 'unixepoch', 'localtime') AS silent_until, ROUND((silent_until - silent_from) / 3600.0, 1) AS hours FROM (SELECT MAX(ZENDDATE) OVER (ORDER BY ZSTARTDATE) AS silent_from, LEAD(ZSTARTDATE) OVER (ORDER BY ZSTARTDATE) AS silent_until FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit') WHERE silent_until - silent_from > 3600 AND silent_until + 978307200 >= CAST(strftime('%s', 'now', 'localtime', 'start of day', '-29 days', 'utc') AS INTEGER) AND silent_from + 978307200 < CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER) + 86400 ORDER BY silent_from DESC")sh";
const std::string kContainedQuery =
    R"sh(sqlite3 -readonly -header "$HOME/Library/Application Support/Knowledge/knowledgeC.db" "SELECT datetime(ZSTARTDATE + 978307200, 'unixepoch', 'localtime') AS start, ROUND((ZENDDATE - ZSTARTDATE) / 60.0, 1) AS minutes FROM ZOBJECT AS a WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 AND ZENDDATE > ZSTARTDATE AND ZENDDATE + 978307200 >= CAST(strftime('%s', 'now', 'localtime', 'start of day', '-29 days', 'utc') AS INTEGER) AND ZSTARTDATE + 978307200 < CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER) + 86400 AND EXISTS (SELECT 1 FROM ZOBJECT AS b WHERE b.ZSTREAMNAME = a.ZSTREAMNAME AND b.ZVALUEINTEGER = 1 AND b.Z_PK <> a.Z_PK AND b.ZSTARTDATE <= a.ZSTARTDATE AND b.ZENDDATE >= a.ZENDDATE AND (b.ZSTARTDATE < a.ZSTARTDATE OR b.ZENDDATE > a.ZENDDATE OR b.Z_PK < a.Z_PK)) ORDER BY ZSTARTDATE DESC")sh";

/// A build's jobs, one a processor, for cmake --build without -j.
std::string buildJobs() {
  return "CMAKE_BUILD_PARALLEL_LEVEL=" +
         std::to_string(std::max(2u, std::thread::hardware_concurrency()));
}

/// Before the two builds of a package that must give the same bytes, in sh: umasks, zones and
/// locales that differ, so that the two are the same only if none of them counts.
constexpr const char* kFirstBuildConditions = "umask 022 && export TZ=UTC LC_ALL=C.UTF-8 && ";
constexpr const char* kOtherBuildConditions =
    "umask 002 && export TZ=Pacific/Kiritimati LC_ALL=C && ";

/// The Debian archive that mmdebstrap makes a root from when it is given no mirror.
constexpr const char* kDebianArchive = "http://deb.debian.org/debian";

/// The commands that cannot run here, and why.
const std::map<std::string, std::string> kLeftOut = {
    {"scripts/test.sh", "the test script itself, which runs this test"},
    {"brew install cmake sqlite abseil", "Homebrew, on macOS"},
    {"cmake -S . -B build -DLITHOURS_TESTS=OFF -DCMAKE_PREFIX_PATH=\"$(brew --prefix sqlite)\" "
     "&& cmake --build build",
     "Homebrew, on macOS"},
    {"otool -L build/lithours | grep sqlite", "otool, on macOS"},
    {"brew install cmake pkg-config sqlite abseil googletest google-benchmark libfaketime llvm@19",
     "Homebrew, on macOS"},
    {"cmake -S . -B build -DLITHOURS_TESTS=ON -DLITHOURS_WERROR=ON",
     "configures the build of the test suite, which holds this test; the test script does so"},
    {"cmake --build build -j 2 && ctest --test-dir build -j 2 -LE slow",
     "builds and runs the test suite that holds this test; the test script runs all of it"},
    {"scripts/fuzz.sh 3600", "an hour a target; the test script runs it for 20 seconds"},
    {"scripts/robustness-doc.sh", "needs the figures of a whole test script run"},
    {"scripts/picture.sh", "installs Chromium"},
    {"bench/run.sh", "minutes and a 1.2 GB store; the test script runs bench/run.sh --smoke"},
};

/// Consecutive command lines, as one block of a document shows them.
using Block = std::vector<std::string>;

/// The lines of text, split at line feeds.
std::vector<std::string> linesOf(const std::string& text) {
  return absl::StrSplit(text, '\n');
}

/// text without the blanks at its ends.
std::string trimmed(const std::string& text) {
  return std::string(absl::StripAsciiWhitespace(text));
}

std::vector<Block> readmeBlocks(const std::string& text) {
  std::vector<Block> blocks;
  bool inShell = false;
  for (const std::string& line : linesOf(text)) {
    if (line.starts_with("```")) {
      inShell = !inShell && line == "```sh";
      if (inShell) blocks.emplace_back();
      continue;
    }
    if (inShell) {
      std::string command = trimmed(line.substr(0, line.find(" #")));
      if (!command.empty()) blocks.back().push_back(command);
      continue;
    }
    for (size_t open = line.find('`'); open != std::string::npos;) {
      size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string code = line.substr(open + 1, close - open - 1);
      if (code.starts_with("lithours ")) blocks.push_back({code});
      open = line.find('`', close + 1);
    }
  }
  return blocks;
}

/// A line as the shell would run it when it is one simple command: the NAME=value assignments
/// that lead it, then its words.
struct SimpleCommand {
  std::vector<std::string> assignments;
  std::vector<std::string> words;
};

/// The value of name in env ("NAME=value" each), or "".
std::string valueIn(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& variable : env) {
    if (variable.size() > name.size() && variable.starts_with(name) &&
        variable[name.size()] == '=') {
      return variable.substr(name.size() + 1);
    }
  }
  return "";
}

/// line split into words as sh splits it, with $NAME and ${NAME} inside double quotes taken
/// from env; nullopt where only a shell can run it: any character that is the shell's own
/// outside quotes (a pipe, a list, a redirection, a glob, an expansion, a comment, ...), a
/// command substitution, or a quote left open.
///   lithours "$HOME/k.db?_pragma=busy_timeout(5000)"  -> {lithours, /home/me/k.db?_pragma=...}
///   TZ=UTC lithours 'file:k.db?mode=ro'                -> TZ=UTC; {lithours, file:k.db?mode=ro}
///   lithours | head, chmod a-w copy/*                  -> nullopt
std::optional<SimpleCommand> simpleCommand(std::string_view line,
                                           const std::vector<std::string>& env) {
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
      inWord = true;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '`') return std::nullopt;
        if (line[i] == '\\' && i + 1 < line.size() && std::strchr("$`\"\\", line[i + 1])) {
          word.push_back(line[++i]);
        } else if (line[i] == '$') {
          const bool braced = i + 1 < line.size() && line[i + 1] == '{';
          size_t begin = i + 1 + braced, end = begin;
          while (end < line.size() && isNameChar(line[end])) ++end;
          if (end == begin || (braced && (end >= line.size() || line[end] != '}'))) {
            return std::nullopt;
          }
          word += valueIn(env, line.substr(begin, end - begin));
          i = end - !braced;
        } else {
          word.push_back(line[i]);
        }
      }
      if (i >= line.size()) return std::nullopt;
      inWord = true;
    } else if (std::strchr("|&;<>()$`\\*?[]#~{}!", c) != nullptr) {
      return std::nullopt;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  SimpleCommand command;
  size_t first = 0;
  for (; first < words.size(); ++first) {
    const std::string& w = words[first];
    const size_t equals = w.find('=');
    if (equals == std::string::npos || equals == 0 ||
        !std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(equals), isNameChar) ||
        std::isdigit(static_cast<unsigned char>(w[0]))) {
      break;
    }
    command.assignments.push_back(w);
  }
  command.words.assign(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
  if (command.words.empty()) return std::nullopt;
  return command;
}

/// spec made to run line as pasted: the simple command itself, found in the PATH of spec's
/// environment, with the line's assignments added to it; else sh -c line.
RunSpec pasted(RunSpec spec, const std::string& line) {
  std::optional<SimpleCommand> command = simpleCommand(line, spec.env);
  if (!command) {
    spec.program = "/bin/sh";
    spec.args = {"-c", line};
    return spec;
  }
  for (const std::string& assignment : command->assignments) {
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(spec.env, [&](const std::string& v) { return v.starts_with(name); });
    spec.env.push_back(assignment);
  }
  spec.program = command->words[0];
  if (spec.program.find('/') == std::string::npos) {
    for (const auto& folder : absl::StrSplit(valueIn(spec.env, "PATH"), ':')) {
      const std::string candidate = std::string(folder.data(), folder.size()) + "/" + spec.program;
      if (access(candidate.c_str(), X_OK) == 0) {
        spec.program = candidate;
        break;
      }
    }
  }
  spec.args.assign(command->words.begin() + 1, command->words.end());
  return spec;
}

/// The page as man renders it on an 80-column UTF-8 terminal, overstrikes removed.
std::string renderedManual() {
  RunSpec spec;
  spec.program = "man";
  spec.args = {LITHOURS_SOURCE_DIR "/doc/lithours.1"};
  spec.env = {"PATH=/usr/bin:/bin", "MANWIDTH=80", "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"};
  RunResult r = runTool(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string plain;
  for (char c : r.out) {
    if (c == '\b' && !plain.empty()) {
      plain.pop_back();
    } else if (c != '\b') {
      plain.push_back(c);
    }
  }
  return plain;
}

/// Under EXAMPLES, paragraphs are indented by 7 columns and commands by more.
std::vector<Block> manualBlocks(const std::string& rendered) {
  std::vector<Block> blocks;
  bool inExamples = false, inBlock = false;
  for (const std::string& line : linesOf(rendered)) {
    if (!line.empty() && line[0] != ' ') inExamples = line == "EXAMPLES";
    bool command = inExamples && line.starts_with("        ") && !trimmed(line).empty();
    if (command && !inBlock) blocks.emplace_back();
    if (command) blocks.back().push_back(trimmed(line));
    inBlock = command;
  }
  return blocks;
}

// The recipes below are lambdas over the fixture: its members are public.
class DocumentTest : public ScratchTest {
 public:
  using ScratchTest::dir_;

  void SetUp() override {
    ScratchTest::SetUp();
    chmod(dir_.c_str(), 0755);  // for the unprivileged user of the read-only copy
    const std::string knowledge = home() + "/Library/Application Support/Knowledge";
    fs::create_directories(knowledge);
    fs::create_directories(dir_ + "/bin");
    toolCopyIn(dir_ + "/bin");
    RunSpec make;
    make.program = LITHOURS_DEMO_STORE;
    make.args = {store()};
    make.env = pinnedEnv(kPinnedNow, "UTC", home());
    ASSERT_EQ(runTool(make).exitStatus, 0);
    report_ = direct({store()});
    ASSERT_EQ(report_.exitStatus, 0);
    ASSERT_NE(report_.out.find("57;211;83"), std::string::npos) << "the demo store shows use";
  }

  std::string home() const { return dir_ + "/home"; }
  std::string store() const {
    return home() + "/Library/Application Support/Knowledge/knowledgeC.db";
  }

  /// A new, empty folder in the test's own, that any user may enter.
  std::string freshFolder() const {
    std::string pattern = dir_ + "/paste-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    chmod(pattern.c_str(), 0755);
    return pattern;
  }

  /// The environment of a pasted command: the clock pinned, the tool on PATH.
  std::vector<std::string> pasteEnv() const {
    std::vector<std::string> env = pinnedEnv(kPinnedNow, "UTC", home());
    env.push_back("PATH=" + dir_ + "/bin:/usr/bin:/bin");
    return env;
  }

  /// The tool run directly with args, as the expected outcome of a command.
  RunResult direct(std::vector<std::string> args) const {
    RunSpec spec;
    spec.args = std::move(args);
    spec.env = pinnedEnv(kPinnedNow, "UTC", home());
    spec.cwd = dir_;
    return runTool(spec);
  }

  /// Runs line as pasted in cwd, the tool's clock pinned.
  RunResult paste(const std::string& line, const std::string& cwd) const {
    RunSpec spec;
    spec.env = pasteEnv();
    spec.cwd = cwd;
    return runTool(pasted(spec, line));
  }

  /// False, with skipped_ set, where a command that only a shell or the system's own programs
  /// run cannot have its clock pinned: on macOS.
  bool shellKeepsThePinnedClock() {
#ifdef __APPLE__
    skipped_ =
        "on macOS, System Integrity Protection strips libfaketime from /bin/sh, what it "
        "starts and the system's programs: this command would run at the real clock";
    return false;
#else
    return true;
#endif
  }

  /// Runs line as pasted in a new home whose default store holds rows, the clock pinned and the
  /// system's commands alone on PATH; the home's path goes to *home.
  RunResult runInNewHome(const std::string& line, const std::vector<std::string>& rows,
                         std::string* home = nullptr) const {
    const std::string folder = freshFolder();
    const std::string knowledge = folder + "/Library/Application Support/Knowledge";
    fs::create_directories(knowledge);
    makeStore(knowledge + "/knowledgeC.db", rows);
    if (home != nullptr) *home = folder;
    RunSpec spec;
    spec.env = pinnedEnv(kPinnedNow, "UTC", folder);
    spec.env.push_back("PATH=/usr/bin:/bin");
    return runTool(pasted(spec, line));
  }

  /// Runs line with sh in the copy of the source tree, as a build: the real clock, and the
  /// warning flags a packager might add, in CXXFLAGS.
  RunResult build(const std::string& line, std::vector<std::string> extraEnv = {},
                  std::string cwd = "") {
    RunSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", line};
    const char* path = std::getenv("PATH");
    spec.env = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home(),
                "CXXFLAGS=-Wsign-conversion -Wuseless-cast", buildJobs()};
    spec.env.insert(spec.env.end(), extraEnv.begin(), extraEnv.end());
    spec.cwd = cwd.empty() ? source() : cwd;
    spec.timeoutSeconds = 900;
    return runTool(spec);
  }

  /// The installed version of a Debian package, here or, with inRoot, in the clean root.
  std::string versionHere(const std::string& package) {
    return build("dpkg-query -W -f='${Version}' " + package, {}, dir_).out;
  }
  std::string versionInRoot(const std::string& package) const {
    return inRoot("dpkg-query -W -f='${Version}' " + package).out;
  }

  /// A copy of the source tree, as a user has it: without build folders, demo and git.
  std::string source() {
    const std::string copy = dir_ + "/source";
    if (fs::exists(copy)) return copy;
    fs::create_directory(copy);
    for (const fs::directory_entry& entry : fs::directory_iterator(LITHOURS_SOURCE_DIR)) {
      std::string name = entry.path().filename();
      if (name.starts_with("build") || name == "demo" || name == ".git") continue;
      fs::copy(entry.path(), copy + "/" + name, fs::copy_options::recursive);
    }
    return copy;
  }

  /// Makes dir_/root a clean Debian root of suite, as mmdebstrap's apt variant leaves it, with
  /// the package lists fetched, apt's answers yes and no Recommends (as container images have
  /// it), and the source tree in /src; false, with skipped_ set, where none can be had here.
  bool cleanRoot(const std::string& suite) {
    if (!rootCanBeMade(suite)) return false;
    RunSpec make;
    make.program = "mmdebstrap";
    make.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    make.args = {"--variant=apt", "--quiet", suite, root()};
    make.timeoutSeconds = 900;
    RunResult made = runTool(make);
    EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
    std::ofstream(root() + "/etc/apt/apt.conf.d/90lithours-test")
        << "APT::Get::Assume-Yes \"true\";\nAPT::Install-Recommends \"false\";\n";
    fs::copy(source(), root() + "/src", fs::copy_options::recursive);
    RunResult update = inRoot("apt-get update -q");
    EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
    return made.exitStatus == 0 && update.exitStatus == 0;
  }

  /// True where a Debian root of suite can be made here; false, with skipped_ set, where not:
  /// not Linux, not root, no mmdebstrap, or no way to Debian's archive.
  bool rootCanBeMade(const std::string& suite) {
#ifndef __linux__
    skipped_ = "a Debian root is made on Linux only";
    return false;
#endif
    if (geteuid() != 0) {
      skipped_ = "needs root, for mmdebstrap and chroot: the clean Debian root was not made";
      return false;
    }
    RunSpec probe;
    probe.program = "mmdebstrap";
    probe.args = {"--version"};
    probe.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    bool found = false;
    try {
      found = runTool(probe).exitStatus == 0;
    } catch (const std::runtime_error&) {  // not installed: it cannot be started
    }
    if (!found) {
      skipped_ =
          "no mmdebstrap here (Debian package mmdebstrap): the clean Debian root was not made";
      return false;
    }
    // mmdebstrap's default mirror, fetched as apt fetches, with the host's apt settings.
    RunSpec reach = probe;
    reach.program = "/usr/lib/apt/apt-helper";
    reach.args = {"download-file", std::string(kDebianArchive) + "/dists/" + suite + "/InRelease",
                  dir_ + "/InRelease"};
    if (runTool(reach).exitStatus != 0) {
      skipped_ = std::string("Debian's archive (") + kDebianArchive +
                 ") cannot be reached: the clean Debian root was not made";
      return false;
    }
    return true;
  }
  std::string root() const { return dir_ + "/root"; }

  /// Runs line with sh in /src of the clean root, as root, with /proc and /dev mounted there
  /// in a mount namespace of the run's own, which ends with it.
  RunResult inRoot(const std::string& line) const {
    RunSpec spec;
    spec.program = "unshare";
    spec.args = {"--mount",
                 "--fork",
                 "/bin/sh",
                 "-c",
                 "mount --rbind /proc \"$1/proc\" && mount --rbind /dev \"$1/dev\" &&"
                 " exec chroot \"$1\" /bin/sh -c \"cd /src && $2\"",
                 "sh",
                 root(),
                 line};
    spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LC_ALL=C.UTF-8",
                "DEBIAN_FRONTEND=noninteractive", buildJobs()};
    spec.timeoutSeconds = 900;
    return runTool(spec);
  }

  /// Expects program to print what the tool prints, both at the real clock, on a demo store
  /// made relative to now; where the date moves between the runs, they run again.
  void expectSameAtRealClock(const std::string& program) {
    const std::string store = freshFolder() + "/knowledgeC.db";
    RunSpec spec;
    spec.program = LITHOURS_DEMO_STORE;
    spec.args = {store};
    spec.env = {"TZ=UTC"};
    ASSERT_EQ(runTool(spec).exitStatus, 0);
    spec.args = {store};
    spec.env = {"TZ=UTC", "HOME=" + home()};
    for (int attempt = 0; attempt < 3; ++attempt) {
      spec.program = LITHOURS_BIN;
      const RunResult before = runTool(spec);
      spec.program = program;
      const RunResult r = runTool(spec);
      spec.program = LITHOURS_BIN;
      if (runTool(spec).out != before.out) continue;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.out, before.out);
      return;
    }
    ADD_FAILURE() << "the date moved in every attempt";
  }

  /// Expects the bill of materials at path to be valid CycloneDX and to name each package of
  /// packages at the version that versionOf gives it; where CycloneDX's validator is not
  /// installed (the test script installs it), skipped_ says so.
  void expectBom(const std::string& path, const std::vector<std::string>& packages,
                 const std::function<std::string(const std::string&)>& versionOf) {
    const std::string bom = readFile(path);
    ASSERT_FALSE(bom.empty()) << path;
    for (const std::string& package : packages) {
      const std::string version = versionOf(package);
      EXPECT_NE(bom.find("\"pkg:deb/debian/" + package + "@" + version + "?arch="),
                std::string::npos)
          << package << " " << version << " in " << bom;
    }
    if (!fs::exists(LITHOURS_CHECKS_MODULES "/@cyclonedx/cyclonedx-library")) {
      skipped_ =
          "CycloneDX's library is not installed in build-checks/ (scripts/test.sh "
          "installs it): the bill of materials was not validated";
      return;
    }
    RunSpec node;
    node.program = "node";
    node.args = {LITHOURS_SOURCE_DIR "/scripts/checks/validate-bom.mjs", LITHOURS_CHECKS_MODULES,
                 path};
    const char* search = std::getenv("PATH");
    node.env = {"PATH=" + std::string(search ? search : "/usr/bin:/bin")};
    const RunResult validated = runTool(node);
    EXPECT_EQ(validated.exitStatus, 0) << validated.out << validated.err;
  }

  void expectDemoReport(const RunResult& r, const std::string& command) {
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.exitStatus, 0) << command;
    EXPECT_EQ(r.out, report_.out) << command;
  }

  /// Makes work/copy the copy of a Mac's store that an examiner holds: a Mac on US Pacific
  /// time, whose rows carry their UTC offsets, the newest ones in the -wal file alone; made
  /// read-only as the README says and owned by the user who reads it. work/writable holds the
  /// same copy, writable, for the tool to read directly. Returns the shell that runs a command
  /// in work as that user with env, or nothing (skipped_ set) where no such user can be had.
  std::optional<RunSpec> examinerCopy(const std::string& work, std::vector<std::string> env);

  /// Runs line with shell and expects the three files of work/copy to keep their bytes.
  RunResult runOnCopy(RunSpec shell, const std::string& line);

  RunResult report_;  // the demo store's report, by the tool run directly
  std::string skipped_;
};

/// An INSERT of a row that a Mac writes: its start on the Mac's clock ("2019-05-08 20:30:00"),
/// its length in seconds and the Mac's UTC offset, which macOS keeps in ZSECONDSFROMGMT.
std::string macRow(std::string_view stream, int value, std::string_view localStart, int seconds,
                   int offset) {
  const std::string start = "(strftime('%s', '" + std::string(localStart) + "') - " +
                            std::to_string(offset) + " - 978307200.0)";
  return "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE, "
         "ZSECONDSFROMGMT) VALUES ('" +
         std::string(stream) + "', " + std::to_string(value) + ", " + start + ", " + start + " + " +
         std::to_string(seconds) + ", " + std::to_string(offset) + ")";
}

std::optional<RunSpec> DocumentTest::examinerCopy(const std::string& work,
                                                  std::vector<std::string> env) {
  RunSpec shell;
  shell.program = "/bin/sh";
  shell.env = std::move(env);
  shell.cwd = work;
  if (!runAsUnprivileged(shell, dir_)) {
    skipped_ =
        "running as root without a working setpriv (util-linux): the commands for a "
        "read-only copy were not run";
    return std::nullopt;
  }
  constexpr int pst = -8 * 3600, pdt = -7 * 3600;
  const std::vector<std::string> inStore = {
      "ALTER TABLE ZOBJECT ADD COLUMN ZSECONDSFROMGMT INTEGER",
      macRow("/display/isBacklit", 1, "2018-12-01 21:40:00", 3300, pst),
      macRow("/display/isBacklit", 0, "2018-12-01 22:35:00", 30000, pst),
      macRow("/app/inFocus", 1, "2018-12-01 21:41:00", 600, pst),
      macRow("/display/isBacklit", 1, "2019-03-09 08:00:00", 3000, pst),
      macRow("/display/isBacklit", 1, "2019-03-11 19:05:00", 2400, pdt),
      macRow("/display/isBacklit", 1, "2019-05-08 09:10:00", 2550, pdt),
  };
  const std::vector<std::string> inWal = {
      macRow("/display/isBacklit", 1, "2019-05-08 20:30:00", 2700, pdt),
      macRow("/display/isBacklit", 0, "2019-05-08 21:15:00", 600, pdt),
  };
  for (const char* folder : {"/copy", "/writable"}) {
    fs::create_directory(work + folder);
    makeWalCopy(work + folder, inStore, inWal);
  }
  const std::string copy = work + "/copy";
  for (const std::string& path :
       {copy, copy + "/knowledgeC.db", copy + "/knowledgeC.db-wal", copy + "/knowledgeC.db-shm"}) {
    if (geteuid() == 0 && chown(path.c_str(), 65534, 65534) != 0) {
      ADD_FAILURE() << "chown " << path;
    }
    chmod(path.c_str(), path == copy ? 0555 : 0444);
  }
  return shell;
}

RunResult DocumentTest::runOnCopy(RunSpec shell, const std::string& line) {
  const std::string store = shell.cwd + "/copy/knowledgeC.db";
  std::map<std::string, std::string> before;
  for (const char* suffix : {"", "-wal", "-shm"}) before[suffix] = readFile(store + suffix);
  RunResult r = runTool(pasted(shell, line));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(readFile(store + suffix), before[suffix]) << "knowledgeC.db" << suffix;
  }
  chmod((shell.cwd + "/copy").c_str(), 0755);
  return r;
}

/// The colour of the last cell (today's) in the row of hour, as "R;G;B".
std::string todaysCell(const std::string& report, int hour) {
  char label[16];
  std::snprintf(label, sizeof label, "\n%02d ", hour);
  size_t begin = report.find(label);
  size_t end = report.find('\n', begin + 1);
  if (begin == std::string::npos || end == std::string::npos) return "";
  std::string_view row = std::string_view(report).substr(begin, end - begin);
  size_t cell = row.rfind("\x1b[48;2;");
  size_t m = row.find('m', cell);
  if (cell == std::string_view::npos || m == std::string_view::npos) return "";
  return std::string(row.substr(cell + 7, m - cell - 7));
}

/// The colour of the cell of day (0 the oldest, 29 today) and hour, as "R;G;B".
std::string cellOf(const std::string& report, int day, int hour) {
  char label[16];
  std::snprintf(label, sizeof label, "\n%02d ", hour);
  size_t at = report.find(label);
  for (int d = 0; at != std::string::npos && d <= day; ++d) at = report.find("\x1b[48;2;", at + 1);
  if (at == std::string::npos) return "";
  size_t m = report.find('m', at);
  return report.substr(at + 7, m - at - 7);
}

/// text with every from replaced by to.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  return absl::StrReplaceAll(text, {{from, to}});
}

/// The first n lines of text.
std::string firstLines(const std::string& text, int n) {
  size_t end = 0;
  for (int i = 0; i < n && end != std::string::npos; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

/// text without its first three lines, the calendar header of a map.
std::string dropHeader(const std::string& text) {
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : text.substr(at);
}

/// Commands and what they must do; a recipe of several lines runs them in order, in one folder.
struct Recipe {
  std::string name;  ///< the test's name
  Block lines;
  std::function<void(DocumentTest&, const Block&)> run;
  bool slow = false;  ///< builds the project: minutes, labelled slow
};

/// A recipe is shown by its first command.
void PrintTo(const Recipe& recipe, std::ostream* out) {
  *out << recipe.lines[0];
}

/// A recipe whose one command, run on the examiner's read-only copy, must print out.
std::function<void(DocumentTest&, const Block&)> printsOnCopy(std::string out) {
  return [out = std::move(out)](DocumentTest& t, const Block& lines) {
    const std::string work = t.freshFolder();
    std::optional<RunSpec> shell = t.examinerCopy(work, t.pasteEnv());
    if (!shell) return;
    RunResult r = t.runOnCopy(*shell, lines[0]);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, out);
  };
}

/// A recipe whose one command, a pipe into head, run on the demo store, must print the first n
/// lines of its map, and end the tool silently: by SIGPIPE when head has gone before the last
/// line, else with status 0. Whether head goes first is a matter of timing (the map is 16 KB,
/// which a pipe holds whole, so the tool meets the broken pipe only when head has read its
/// lines and gone between two of the tool's writes, in about one run of ten here): the command
/// runs until the tool has ended by the signal once, for up to a minute. bash's pipefail gives
/// the tool's status, 141 for the signal.
std::function<void(DocumentTest&, const Block&)> printsFirstLines(int n) {
  return [n](DocumentTest& t, const Block& lines) {
    if (!t.shellKeepsThePinnedClock()) return;
    RunSpec spec;
    spec.program = "/bin/bash";
    spec.args = {"-o", "pipefail", "-c", lines[0]};
    spec.env = t.pasteEnv();
    spec.cwd = t.dir_;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int run = 0;
         !signalled && !testing::Test::HasFailure() && std::chrono::steady_clock::now() < deadline;
         ++run) {
      RunResult r = runTool(spec);
      EXPECT_EQ(r.err, "") << "run " << run;
      EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 128 + SIGPIPE) << r.exitStatus;
      EXPECT_EQ(r.out, firstLines(t.report_.out, n)) << "run " << run;
      signalled = r.exitStatus == 128 + SIGPIPE;
    }
    EXPECT_TRUE(signalled) << "the tool never ended by SIGPIPE";
  };
}

/// The rows of the README's example of silent stretches and intervals counted again.
std::vector<std::string> overlappingRows() {
  const double today = 1780358400;  // 2026-06-02 00:00 UTC
  const double hour = 3600;
  return {litRow(today - 40 * 86400, today - 40 * 86400 + 600),
          litRow(today - 12 * hour, today - 11 * hour),
          streamRow("/app/inFocus", 1, today, today + hour),
          litRow(today + 8 * hour, today + 9 * hour),
          litRow(today + 8 * hour, today + 9 * hour),
          litRow(today + 8 * hour + 600, today + 8 * hour + 1200),
          litRow(today + 8 * hour + 1800, today + 8 * hour + 1800),
          streamRow("/display/isBacklit", 0, today + 9 * hour, today + 10 * hour),
          streamRow("/display/isBacklit", 0, today + 9 * hour + 600, today + 9 * hour + 1200),
          litRow(today + 10 * hour + 1800, today + 10 * hour + 2700)};
}

std::vector<Recipe> recipes() {
  return {
      // Builds the tool in its own folder, makes a demo store relative to now, shows its map.
      {"DemoScript",
       {"scripts/demo.sh"},
       [](DocumentTest& t, const Block& lines) {
         RunResult r = t.build(lines[0]);
         ASSERT_EQ(r.exitStatus, 0) << r.err;
         const std::string_view first = "Demo store: demo/knowledgeC.db\n";
         ASSERT_TRUE(r.out.starts_with(first)) << r.out;
         std::string_view rows = std::string_view(r.out).substr(first.size());
         for (int header = 0; header < 3; ++header) {
           size_t end = rows.find('\n');
           ASSERT_NE(end, std::string_view::npos) << r.out;
           rows.remove_prefix(end + 1);
         }
         EXPECT_TRUE(isHourRows(rows)) << r.out;
         EXPECT_NE(r.out.find("57;211;83"), std::string::npos) << "the demo store shows use";
       },
       /*slow=*/true},
      // A build with no tests needs only the build packages, and builds no benchmark; it is
      // installed without sudo, into DESTDIR: the binary and the manual page under /usr/local.
      {"BuildAndInstall",
       {"cmake -S . -B build -DLITHOURS_TESTS=OFF && cmake --build build",
        "sudo cmake --install build"},
       [](DocumentTest& t, const Block& lines) {
         RunResult r = t.build(lines[0]);
         ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
         const std::string built = t.source() + "/build/";
         for (const char* program : {"lithours", "lithours-demo-store"}) {
           EXPECT_TRUE(fs::exists(built + program)) << program;
         }
         for (const char* program : {"lithours-bench-store", "lithours-floor", "lithours-compare",
                                     "grid_bench", "unit_tests", "e2e_tests"}) {
           EXPECT_FALSE(fs::exists(built + program)) << program;
         }
         const std::string root = t.dir_ + "/installed";
         RunResult installed = t.build(lines[1].substr(5), {"DESTDIR=" + root});
         ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
         EXPECT_TRUE(fs::exists(root + "/usr/local/bin/lithours"));
         EXPECT_TRUE(fs::exists(root + "/usr/local/share/man/man1/lithours.1"));

         // An archive of this build is a plain one, which says what it is.
         RunResult archive = t.build(
             "cd build && cpack -G TGZ >/dev/null && tar -xzOf lithours-*.tar.gz --wildcards "
             "'*/README.txt' && tar -tzf lithours-*.tar.gz");
         ASSERT_EQ(archive.exitStatus, 0) << archive.err;
         EXPECT_NE(archive.out.find("dynamically linked"), std::string::npos) << archive.out;
         EXPECT_EQ(archive.out.find("statically"), std::string::npos) << archive.out;
         EXPECT_NE(archive.out.find("/bin/lithours\n"), std::string::npos) << archive.out;
       },
       /*slow=*/true},
      // The one file to carry: a static build of the tool alone, which ldd finds has no
      // dynamic section, and its release archive, copied to a folder that stands in for the
      // stick, checked there and unpacked: the file runs there as the tool does.
      {"StaticBuild",
       {"cmake -S . -B build-static -DLITHOURS_STATIC=ON && cmake --build build-static --target "
        "package",
        "ldd build-static/lithours", "cp build-static/lithours-*-linux-x86_64.tar.gz* /media/usb/",
        "cd /media/usb && sha256sum -c lithours-*-linux-x86_64.tar.gz.sha256 && tar -xzf "
        "lithours-*-linux-x86_64.tar.gz --strip-components=1"},
       [](DocumentTest& t, const Block& lines) {
#ifndef __linux__
         t.skipped_ = "static executables are linked on Linux only";
         return;
#endif
         RunResult built = t.build(kFirstBuildConditions + lines[0]);
         ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
         const std::string folder = t.source() + "/build-static/";
         for (const char* program : {"lithours-static", "unit_tests", "static_tests"}) {
           EXPECT_FALSE(fs::exists(folder + program)) << program;
         }
         RunResult ldd = t.build(lines[1]);
         EXPECT_TRUE(lddSaysStatic(ldd)) << ldd.out << ldd.err;
         // The file names no folder of the build and carries no debug information.
         EXPECT_EQ(t.build("strings -a build-static/lithours | grep -cF \"$PWD\" || true").out,
                   "0\n");
         EXPECT_EQ(t.build("readelf -S build-static/lithours | grep -c '\\.debug_' || true").out,
                   "0\n");

         const std::string stick = t.freshFolder();
         const std::string archive = "lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz";
         RunResult copied = t.build(replaced(lines[2], "/media/usb", stick));
         ASSERT_EQ(copied.exitStatus, 0) << copied.err;
         RunResult checked = t.build(replaced(lines[3], "/media/usb", stick));
         ASSERT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
         EXPECT_EQ(checked.out, archive + ": OK\n");
         std::set<std::string> files;
         for (const fs::directory_entry& e : fs::directory_iterator(stick)) {
           files.insert(e.path().filename());
         }
         EXPECT_EQ(files, (std::set<std::string>{archive, archive + ".sha256", "lithours",
                                                 "lithours.1", "LICENSE", "README.txt",
                                                 "lithours.cdx.json", "licenses"}));
         t.expectSameAtRealClock(stick + "/lithours");
         for (const char* license : {"libsqlite3-dev.copyright", "libabsl-dev.copyright",
                                     "libc6-dev.copyright", "Apache-2.0", "LGPL-2.1"}) {
           EXPECT_TRUE(fs::exists(stick + "/licenses/" + license)) << license;
         }
         const std::string notes = readFile(stick + "/README.txt");
         EXPECT_NE(notes.find("source package glibc " + t.versionHere("libc6-dev")),
                   std::string::npos)
             << notes;
         t.expectBom(stick + "/lithours.cdx.json", {"libsqlite3-dev", "libabsl-dev", "libc6-dev"},
                     [&t](const std::string& package) { return t.versionHere(package); });

         // The same archive, byte for byte, from another folder, under another umask, zone and
         // locale, and later.
         const std::string again = t.dir_ + "/a-copy-of-the-source-in-a-longer-folder";
         fs::copy(t.source(), again, fs::copy_options::recursive);
         fs::remove_all(again + "/build-static");
         RunResult rebuilt = t.build(kOtherBuildConditions + lines[0], {}, again);
         ASSERT_EQ(rebuilt.exitStatus, 0) << rebuilt.out << rebuilt.err;
         EXPECT_TRUE(readFile(again + "/build-static/" + archive) == readFile(folder + archive))
             << "two builds of the archive differ";

         // A byte changed in the archive fails the check.
         std::fstream(stick + "/" + archive, std::ios::in | std::ios::out | std::ios::binary)
                 .seekp(100)
             << 'x';
         EXPECT_NE(t.build(replaced(lines[3], "/media/usb", stick)).exitStatus, 0);
       },
       /*slow=*/true},
      // An examiner's check of a release: the README's lines make a clean Debian root with the
      // build's packages, build the archive there from the source tree, and check it against
      // the SHA-256 file of the release as published, which a build in the same root made
      // first, from another folder, under another umask, zone and locale. The rebuilt
      // archive's bill of materials names the root's packages.
      {"RebuildRelease",
       {"sudo mmdebstrap --variant=apt "
        "--include=cmake,make,g++,pkg-config,libsqlite3-dev,libabsl-dev,tzdata,dpkg-dev,file "
        "bookworm /tmp/rebuild",
        "sudo cp -r . /tmp/rebuild/src",
        "sudo chroot /tmp/rebuild sh -c 'cd /src && cmake -S . -B build-static "
        "-DLITHOURS_STATIC=ON && cmake --build build-static --target package'",
        "cd /tmp/rebuild/src/build-static && sha256sum -c "
        "/media/usb/lithours-*-linux-x86_64.tar.gz.sha256"},
       [](DocumentTest& t, const Block& lines) {
         if (!t.rootCanBeMade("bookworm")) return;
         const std::string stick = t.freshFolder();
         // The line as root runs it, in the test's folders, after the shell commands of before.
         auto run = [&](const std::string& line, const std::string& before = "") {
           const std::string command =
               before + replaced(replaced(line.starts_with("sudo ") ? line.substr(5) : line,
                                          "/tmp/rebuild", t.root()),
                                 "/media/usb", stick);
           RunResult r = t.build(command);
           EXPECT_EQ(r.exitStatus, 0) << line << "\n" << r.out << r.err;
           return r;
         };
         run(lines[0]);
         run(lines[1]);
         ASSERT_FALSE(testing::Test::HasFailure());
         const std::string published = "/var/tmp/the-release-as-it-was-built";
         RunResult release = t.inRoot(
             std::string(kOtherBuildConditions) + "cp -r /src " + published + " && cd " +
             published +
             " && cmake -S . -B build-static -DLITHOURS_STATIC=ON >/dev/null && cmake --build "
             "build-static --target package >/dev/null");
         ASSERT_EQ(release.exitStatus, 0) << release.out << release.err;
         const std::string archive = "lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz";
         for (const std::string& file : {archive, archive + ".sha256"}) {
           fs::copy_file(t.root() + published + "/build-static/" + file, stick + "/" + file);
         }
         run(lines[2], kFirstBuildConditions);
         EXPECT_EQ(run(lines[3]).out, archive + ": OK\n");
         t.expectSameAtRealClock(t.root() + "/src/build-static/lithours");
         const std::string bom = t.dir_ + "/lithours.cdx.json";
         run("tar -xzOf " + t.root() + "/src/build-static/" + archive +
             " --wildcards '*/lithours.cdx.json' > " + bom);
         t.expectBom(bom, {"libsqlite3-dev", "libabsl-dev", "libc6-dev", "libstdc++-12-dev"},
                     [&t](const std::string& package) { return t.versionInRoot(package); });
       },
       /*slow=*/true},
      // The package, built, installed and removed in a clean Debian root by the README's own
      // lines: the tool runs, its manual page shows, lintian finds no error or warning in the
      // package, and once it is removed no file of it is left. (RebuildRelease builds the one
      // file in a clean root with the same packages.)
      {"DebianPackage",
       {"sudo apt-get install cmake make g++ pkg-config libsqlite3-dev libabsl-dev tzdata "
        "dpkg-dev file",
        "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF && cmake --build "
        "build --target package",
        "sudo apt-get install ./build/lithours_*.deb", "sudo apt-get remove lithours"},
       [](DocumentTest& t, const Block& lines) {
         if (!t.cleanRoot("bookworm")) return;
         auto run = [&t](const std::string& line) {
           RunResult r = t.inRoot(line.starts_with("sudo ") ? line.substr(5) : line);
           EXPECT_EQ(r.exitStatus, 0) << line << "\n" << r.out << r.err;
           return r;
         };
         run(lines[0]);
         run(kFirstBuildConditions + lines[1]);
         run(lines[2]);
         const std::string deb = "lithours_" LITHOURS_VERSION "_amd64.deb";
         ASSERT_TRUE(fs::exists(t.root() + "/src/build/" + deb));
         // The same package, byte for byte, from another folder, under another umask, zone and
         // locale, and later; its bill of materials names the root's Abseil.
         run(std::string(kOtherBuildConditions) +
             "cp -r /src /var/tmp/a-copy-of-the-source-in-a-longer-folder && cd "
             "/var/tmp/a-copy-of-the-source-in-a-longer-folder && rm -rf build && " +
             lines[1]);
         EXPECT_TRUE(
             readFile(t.root() + "/src/build/" + deb) ==
             readFile(t.root() + "/var/tmp/a-copy-of-the-source-in-a-longer-folder/build/" + deb))
             << "two builds of the package differ";
         run("dpkg-deb --fsys-tarfile build/" + deb +
             " | tar -xO ./usr/share/doc/lithours/lithours.cdx.json > /tmp/lithours.cdx.json");
         t.expectBom(t.root() + "/tmp/lithours.cdx.json", {"libabsl-dev"},
                     [&t](const std::string& package) { return t.versionInRoot(package); });

         // The map of a demo store, by the installed tool.
         const std::string map =
             "build/lithours-demo-store /tmp/k.db >/dev/null && lithours /tmp/k.db";
         EXPECT_TRUE(isHourRows(dropHeader(run(map).out))) << "the installed tool";
         run("apt-get install -q man-db >/dev/null");
         EXPECT_NE(run("MANPAGER=cat MANWIDTH=80 man lithours")
                       .out.find("show in which hours of the last 30 days the display was lit"),
                   std::string::npos);

         RunSpec lintian;
         lintian.program = "lintian";
         lintian.args = {"--pedantic", "--fail-on", "error,warning",
                         t.root() + "/src/build/" + deb};
         lintian.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
         lintian.timeoutSeconds = 300;
         RunResult linted = runTool(lintian);
         EXPECT_EQ(linted.exitStatus, 0) << linted.out << linted.err;

         const std::vector<std::string> installed = linesOf(run("dpkg-query -L lithours").out);
         run(lines[3]);
         EXPECT_NE(t.inRoot("dpkg-query -W lithours 2>/dev/null | grep -q .").exitStatus, 0);
         for (const std::string& path : installed) {
           if (path.empty() || fs::is_directory(t.root() + path)) continue;
           EXPECT_FALSE(fs::exists(t.root() + path)) << path << " is left";
         }
         EXPECT_FALSE(fs::exists(t.root() + "/usr/share/doc/lithours"));
       },
       /*slow=*/true},
      // diffoscope on two archives, in folders that stand in for the stick and the rebuild:
      // silent and 0 when they are the same; when a byte of one differs, it shows it.
      {"Diffoscope",
       {"diffoscope /media/usb/lithours-*-linux-x86_64.tar.gz "
        "/tmp/rebuild/src/build-static/lithours-*-linux-x86_64.tar.gz"},
       [](DocumentTest& t, const Block& lines) {
         const std::string stick = t.freshFolder(), rebuild = t.freshFolder();
         fs::create_directories(rebuild + "/src/build-static");
         const std::string archive = "lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz";
         // An archive in folder that holds a README.txt of text, the same bytes for the same text.
         auto pack = [&](const std::string& folder, const std::string& text) {
           RunResult packed = t.build("printf '" + text +
                                          "' > README.txt && tar --mtime=@0 --owner=0 --group=0 "
                                          "-czf " +
                                          archive + " README.txt",
                                      {}, folder);
           EXPECT_EQ(packed.exitStatus, 0) << packed.err;
         };
         pack(stick, "x");
         pack(rebuild + "/src/build-static", "x");
         const std::string line =
             replaced(replaced(lines[0], "/media/usb", stick), "/tmp/rebuild", rebuild);
         RunResult same = t.paste(line, t.dir_);
         EXPECT_EQ(same.exitStatus, 0) << same.out << same.err;
         EXPECT_EQ(same.out, "");
         pack(stick, "y");
         RunResult differ = t.paste(line, t.dir_);
         EXPECT_EQ(differ.exitStatus, 1) << differ.err;
         EXPECT_NE(differ.out.find("README.txt"), std::string::npos) << differ.out;
       }},
      // The store of the logged-in user, under HOME.
      {"DefaultStore",
       {"lithours"},
       [](DocumentTest& t, const Block& lines) {
         t.expectDemoReport(t.paste(lines[0], t.dir_), lines[0]);
       }},
      // A placeholder: a folder of the test's stands in for /path/to.
      {"NamedStore",
       {"lithours /path/to/knowledgeC.db"},
       [](DocumentTest& t, const Block& lines) {
         const std::string folder = t.freshFolder();
         fs::copy_file(t.store(), folder + "/knowledgeC.db");
         std::string line = lines[0];
         line.replace(line.find("/path/to"), 8, folder);
         t.expectDemoReport(t.paste(line, t.dir_), lines[0]);
       }},
      // Another process holds the store's lock: the plain command fails with the message the
      // README names, this one waits for the lock, which goes once it sleeps in SQLite's busy
      // handler, and gives the report.
      {"BusyTimeout",
       {"lithours \"$HOME/Library/Application Support/Knowledge/knowledgeC.db"
        "?_pragma=busy_timeout(5000)\""},
       [](DocumentTest& t, const Block& lines) {
         sqlite3* holder = nullptr;
         ASSERT_EQ(sqlite3_open(t.store().c_str(), &holder), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
         RunResult refused = t.paste("lithours", t.dir_);
         EXPECT_EQ(refused.exitStatus, 1);
         EXPECT_TRUE(refused.err.ends_with(" database is locked (5) (SQLITE_BUSY)\n"))
             << refused.err;
         // The lock goes once the tool sleeps in SQLite's busy handler; in exclusive locking
         // mode it lasts until the close.
         RunSpec spec;
         spec.env = t.pasteEnv();
         spec.cwd = t.dir_;
         bool releasedWhileRunning = false;
         RunResult waited = runAndReleaseWhenAsleep(
             pasted(spec, lines[0]), [holder] { sqlite3_close(holder); }, releasedWhileRunning);
         t.expectDemoReport(waited, lines[0]);
         EXPECT_TRUE(releasedWhileRunning) << "it waited for the lock";
       }},
      // A copy whose WAL holds rows, made read-only and read by a user other than root: every
      // row is read, as a plain path on a writable copy reads them, and no byte changes.
      {"ReadOnlyCopy",
       {"chmod a-w copy/knowledgeC.db* copy", "lithours copy/knowledgeC.db"},
       [](DocumentTest& t, const Block& lines) {
         const std::string work = t.freshFolder();
         RunSpec shell;
         shell.program = "/bin/sh";
         shell.env = t.pasteEnv();
         shell.cwd = work;
         if (!runAsUnprivileged(shell, t.dir_)) {
           t.skipped_ =
               "running as root without a working setpriv (util-linux): the commands "
               "for a read-only copy were not run";
           return;
         }
         const std::vector<std::string> inStore = {litRow(kPinnedNow - 86400, kPinnedNow - 82800)};
         const std::vector<std::string> inWal = {litRow(kPinnedNow - 7200, kPinnedNow - 3600)};
         for (const char* folder : {"/copy", "/writable", "/immutable"}) {
           fs::create_directory(work + folder);
           makeWalCopy(work + folder, inStore, inWal);
         }
         const RunResult everyRow = t.direct({work + "/writable/knowledgeC.db"});
         const RunResult storeOnly =
             t.direct({"file:" + work + "/immutable/knowledgeC.db?immutable=1"});
         ASSERT_NE(everyRow.out, storeOnly.out) << "the WAL's rows show in the map";
         const std::string store = work + "/copy/knowledgeC.db";
         if (geteuid() == 0) {
           for (const char* path : {"/copy", "/copy/knowledgeC.db", "/copy/knowledgeC.db-wal",
                                    "/copy/knowledgeC.db-shm"}) {
             ASSERT_EQ(chown((work + path).c_str(), 65534, 65534), 0) << path;
           }
         }
         std::map<std::string, std::string> before;
         for (const char* suffix : {"", "-wal", "-shm"}) before[suffix] = readFile(store + suffix);
         std::vector<RunResult> results;
         for (const std::string& line : lines) results.push_back(runTool(pasted(shell, line)));
         chmod((work + "/copy").c_str(), 0755);
         EXPECT_EQ(results[0].exitStatus, 0) << results[0].err;
         EXPECT_EQ(results[1].err, "");
         EXPECT_EQ(results[1].exitStatus, 0);
         EXPECT_EQ(results[1].out, everyRow.out);
         for (const char* suffix : {"", "-wal", "-shm"}) {
           EXPECT_EQ(readFile(store + suffix), before[suffix]) << "knowledgeC.db" << suffix;
         }
       }},
      // What the store holds, by stream, asked of four stores at the default path: one whose
      // map shows lit intervals, one with other streams only, one whose lit intervals are older
      // than the map, and one without rows. The map's first day begins at 2026-05-04 00:00 UTC;
      // an interval that ends there is read by the tool, one that ends a second earlier is not.
      {"StreamsQuery",
       {kStreamsQuery},
       [](DocumentTest& t, const Block& lines) {
         if (!t.shellKeepsThePinnedClock()) return;
         const double first = 1777852800, april = 1775001600, tomorrow = 1780444800;
         struct Case {
           std::string what;
           std::vector<std::string> rows;
           std::string out;
         };
         const std::string header = "stream|rows|newest|lit|lit_in_map\n";
         for (const Case& c : {
                  Case{"lit intervals in the map",
                       {streamRow("/app/inFocus", 1, kPinnedNow - 7200, kPinnedNow - 3600),
                        streamRow("/app/inFocus", 1, kPinnedNow - 90000, kPinnedNow - 86400),
                        streamRow("/app/inFocus", 1, kPinnedNow - 3000, kPinnedNow - 600),
                        litRow(kPinnedNow - 7200, kPinnedNow - 3600),
                        streamRow("/display/isBacklit", 0, kPinnedNow - 3600, kPinnedNow - 1800),
                        litRow(first - 3600, first),
                        streamRow("/display/isBacklit", 0, first - 3601, first - 3600),
                        litRow(first - 7200, first - 3601)},
                       header + "/app/inFocus|3|2026-06-02|0|0\n"
                                "/display/isBacklit|5|2026-06-02|3|2\n"},
                  Case{"other streams only",
                       {streamRow("/app/inFocus", 1, kPinnedNow - 7200, kPinnedNow - 3600),
                        streamRow("/app/inFocus", 1, kPinnedNow - 3000, kPinnedNow - 600),
                        streamRow("/app/usage", 1, kPinnedNow - 90000, kPinnedNow - 86400)},
                       header + "/app/inFocus|2|2026-06-02|0|0\n/app/usage|1|2026-06-01|0|0\n"},
                  Case{"lit intervals before the map",
                       {litRow(april + 36000, april + 39600), litRow(april + 43200, april + 46800),
                        streamRow("/display/isBacklit", 0, april + 39600, april + 43200)},
                       header + "/display/isBacklit|3|2026-04-01|2|0\n"},
                  // The window ends 24 hours after today's midnight, 2026-06-03 00:00 UTC: an
                  // interval that begins there is not in the map, as a copy from a Mac whose
                  // clock ran ahead may hold.
                  Case{"a lit interval after the map",
                       {litRow(kPinnedNow - 7200, kPinnedNow - 3600),
                        litRow(tomorrow, tomorrow + 3600), litRow(tomorrow - 1, tomorrow + 3600)},
                       header + "/display/isBacklit|3|2026-06-03|3|2\n"},
                  Case{"no rows", {}, ""},
              }) {
           RunResult r = t.runInNewHome(lines[0], c.rows);
           EXPECT_EQ(r.err, "") << c.what;
           EXPECT_EQ(r.exitStatus, 0) << c.what;
           EXPECT_EQ(r.out, c.out) << c.what;
         }
       }},
      // The examiner's two queries on the read-only copy: the newest lit interval, which lies
      // in the -wal file alone, and the offsets across the clock change of 10 March 2019.
      {"NewestIntervalQuery",
       {kNewestQuery},
       printsOnCopy("utc|mac_local\n2019-05-09 04:15:00|2019-05-08 21:15:00\n")},
      {"OffsetsQuery",
       {kOffsetsQuery},
       printsOnCopy("utc_offset|first|last|intervals\n"
                    "-8.0|2018-12-01|2019-03-09|2\n"
                    "-7.0|2019-03-11|2019-05-08|3\n")},
      // An argument that begins with "-" is a store: an empty one is made in the working folder.
      {"DashArgument",
       {"lithours --help"},
       [](DocumentTest& t, const Block& lines) {
         const std::string folder = t.freshFolder();
         RunResult r = t.paste(lines[0], folder);
         EXPECT_EQ(r.out, "");
         EXPECT_EQ(r.exitStatus, 1);
         EXPECT_TRUE(r.err.ends_with(" SQL logic error: no such table: ZOBJECT (1)\n")) << r.err;
         EXPECT_EQ(readFile(folder + "/--help"), "");
         EXPECT_TRUE(fs::exists(folder + "/--help"));
       }},
      // The first lines of the map, in the README and the manual.
      {"Head", {"lithours | head"}, printsFirstLines(10)},
      {"HeadFourLines", {"lithours | head -n 4"}, printsFirstLines(4)},
      // The examiner's own zone files, on a stick that a folder of the test's stands in for:
      // both lines show the Pacific map, and a zone the folder lacks is UTC.
      {"OwnZoneFiles",
       {"TZDIR=/media/usb/zoneinfo TZ=America/Los_Angeles /media/usb/lithours copy/knowledgeC.db",
        "TZ=:/media/usb/zoneinfo/America/Los_Angeles /media/usb/lithours copy/knowledgeC.db"},
       [](DocumentTest& t, const Block& lines) {
         const std::string stick = t.freshFolder(), work = t.freshFolder();
         toolCopyIn(stick);
         fs::create_directories(stick + "/zoneinfo/America");
         fs::copy_file("/usr/share/zoneinfo/America/Los_Angeles",
                       stick + "/zoneinfo/America/Los_Angeles");
         fs::create_directory(work + "/copy");
         fs::copy_file(t.store(), work + "/copy/knowledgeC.db");
         RunSpec pacific;
         pacific.args = {t.store()};
         pacific.env = pinnedEnv(kPinnedNow, "America/Los_Angeles", t.home());
         const RunResult expected = runTool(pacific);
         ASSERT_EQ(expected.exitStatus, 0);
         ASSERT_NE(expected.out, t.report_.out) << "the Pacific map differs from the UTC one";
         for (std::string line : lines) {
           line = replaced(line, "/media/usb", stick);
           RunResult r = t.paste(line, work);
           EXPECT_EQ(r.err, "") << line;
           EXPECT_EQ(r.exitStatus, 0) << line;
           EXPECT_EQ(r.out, expected.out) << line;
         }
         fs::remove(stick + "/zoneinfo/America/Los_Angeles");
         std::string line = replaced(lines[0], "/media/usb", stick);
         EXPECT_EQ(t.paste(line, work).out, t.report_.out) << "without the zone file: UTC";
       }},
      // Lit intervals of the map and their lengths: one of 5 minutes today at 09:00, which the
      // map cannot show, one of 45 minutes yesterday at 14:00, one before the map and one
      // after it, tomorrow.
      {"LengthsQuery",
       {kLengthsQuery},
       [](DocumentTest& t, const Block& lines) {
         if (!t.shellKeepsThePinnedClock()) return;
         const double today = 1780358400;  // 2026-06-02 00:00 UTC
         std::string home;
         RunResult r = t.runInNewHome(lines[0],
                                      {litRow(today + 9 * 3600, today + 9 * 3600 + 300),
                                       litRow(today - 10 * 3600, today - 10 * 3600 + 2700),
                                       litRow(today - 40 * 86400, today - 40 * 86400 + 600),
                                       litRow(today + 86400, today + 86400 + 600),
                                       streamRow("/display/isBacklit", 0, today, today + 9 * 3600)},
                                      &home);
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(r.out, "start|minutes\n2026-06-02 09:00:00|5.0\n2026-06-01 14:00:00|45.0\n");
         RunSpec tool;
         tool.env = pinnedEnv(kPinnedNow, "UTC", home);
         const RunResult map = runTool(tool);
         EXPECT_EQ(cellOf(map.out, 29, 9), "22;27;34") << "five minutes look unlit";
         EXPECT_EQ(cellOf(map.out, 28, 14), "46;175;73");
       }},
      // The stretches of the map without a row of the stream: one of 19 hours, from yesterday
      // 13:00 to today 08:00, in which another stream has a row; one of 30 minutes today,
      // which is not listed; and one that begins long before the map and ends in it. Then the
      // lit intervals that another duplicates or contains, on the same store: at 08:00 an
      // interval twice, one of ten minutes inside it, and one of no length, which is not
      // listed, nor a dark interval inside a longer dark one. The map counts hour 8 as full.
      {"SilentStretchesQuery",
       {kSilentQuery},
       [](DocumentTest& t, const Block& lines) {
         if (!t.shellKeepsThePinnedClock()) return;
         RunResult r = t.runInNewHome(lines[0], overlappingRows());
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(r.out,
                   "silent_from|silent_until|hours\n"
                   "2026-06-01 13:00:00|2026-06-02 08:00:00|19.0\n"
                   "2026-04-23 00:10:00|2026-06-01 12:00:00|947.8\n");
       }},
      {"ContainedIntervalsQuery",
       {kContainedQuery},
       [](DocumentTest& t, const Block& lines) {
         if (!t.shellKeepsThePinnedClock()) return;
         std::string home;
         RunResult r = t.runInNewHome(lines[0], overlappingRows(), &home);
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(r.out, "start|minutes\n2026-06-02 08:10:00|10.0\n2026-06-02 08:00:00|60.0\n");
         RunSpec tool;
         tool.env = pinnedEnv(kPinnedNow, "UTC", home);
         EXPECT_EQ(cellOf(runTool(tool).out, 29, 8), "57;211;83");
       }},
      // The system-wide store, which a folder of the test's stands in for, read as its owner
      // (the test's own user; sudo left out) through mode=ro: the store and its -wal keep their
      // bytes; where they were missing, an empty -wal and a -shm file are left.
      {"SystemWideStore",
       {kSystemQuery,
        "sudo lithours 'file:/private/var/db/CoreDuet/Knowledge/knowledgeC.db?mode=ro'"},
       [](DocumentTest& t, const Block& lines) {
         for (bool live : {true, false}) {
           SCOPED_TRACE(live ? "the store in use, its -wal and -shm beside it" : "the store alone");
           const std::string folder = t.freshFolder();
           const std::string store = folder + "/knowledgeC.db";
           makeWalCopy(folder, {litRow(kPinnedNow - 86400, kPinnedNow - 82800)},
                       {litRow(kPinnedNow - 7200, kPinnedNow - 3600)});
           if (!live) {
             RunSpec fold;  // a plain path folds the -wal into the store and removes both
             fold.args = {store};
             fold.env = pinnedEnv(kPinnedNow, "UTC", t.home());
             ASSERT_EQ(runTool(fold).exitStatus, 0);
             ASSERT_FALSE(fs::exists(store + "-wal"));
           }
           const std::string storeBytes = readFile(store), walBytes = readFile(store + "-wal");
           const RunResult expected = t.direct({"file:" + store + "?mode=ro"});
           ASSERT_EQ(expected.exitStatus, 0) << expected.err;
           std::vector<RunResult> results;
           for (const std::string& line : lines) {
             std::string command =
                 replaced(line.substr(5), "/private/var/db/CoreDuet/Knowledge", folder);
             results.push_back(t.paste(command, t.dir_));
           }
           EXPECT_EQ(results[0].err, "");
           EXPECT_EQ(results[0].out, "stream|rows|lit\n/display/isBacklit|2|2\n");
           EXPECT_EQ(results[1].err, "");
           EXPECT_EQ(results[1].exitStatus, 0);
           EXPECT_EQ(results[1].out, expected.out);
           EXPECT_EQ(readFile(store), storeBytes);
           EXPECT_EQ(readFile(store + "-wal"), walBytes);
           EXPECT_TRUE(fs::exists(store + "-wal"));
           EXPECT_TRUE(fs::exists(store + "-shm"));
           struct stat shm;
           ASSERT_EQ(stat((store + "-shm").c_str(), &shm), 0);
           EXPECT_EQ(shm.st_uid, geteuid());
         }
       }},
      // libfaketime's pairs in a folder that stands in for /dev/shm: those of a process that is
      // not running go, those of this one stay.
      {"StaleFaketimeFiles",
       {kShmCleanup},
       [](DocumentTest& t, const Block& lines) {
         if (!fs::exists("/proc/self")) {
           t.skipped_ = "no /proc here (Linux's), by which the loop tells the running processes";
           return;
         }
         const std::string shm = t.freshFolder();
         const std::string ended = "4194303";  // above any pid_max: never a running process
         const std::string running = std::to_string(getpid());
         ASSERT_FALSE(fs::exists("/proc/" + ended));
         for (const std::string& pid : {ended, running}) {
           std::ofstream(shm + "/faketime_shm_" + pid) << "x";
           std::ofstream(shm + "/sem.faketime_sem_" + pid) << "x";
         }
         std::ofstream(shm + "/other_" + ended) << "x";
         RunResult r = t.paste(replaced(lines[0], "/dev/shm", shm), t.dir_);
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         std::set<std::string> left;
         for (const fs::directory_entry& e : fs::directory_iterator(shm)) {
           left.insert(e.path().filename());
         }
         EXPECT_EQ(left, (std::set<std::string>{"faketime_shm_" + running,
                                                "sem.faketime_sem_" + running, "other_" + ended}));
       }},
      // tmux told that the outer terminal has 24-bit colour. A server of the test's own shows
      // the demo store's map, clock pinned, to a client in a pseudo-terminal that script(1)
      // gives it, whose terminfo (xterm-256color) has no 24-bit colour: before the line, the
      // client gets the five shades as five of tmux's 256 colours; after it, as they are.
      {"TmuxRgb",
       {"tmux set -as terminal-features ',*:RGB'"},
       [](DocumentTest& t, const Block& lines) {
#ifndef __linux__
         t.skipped_ = "script(1) is run as util-linux's, on Linux";
         return;
#endif
         RunSpec tmux;
         tmux.program = "tmux";
         tmux.env = {"PATH=/usr/bin:/bin", "TMUX_TMPDIR=" + t.freshFolder(), "TERM=xterm-256color"};
         auto run = [&tmux](std::vector<std::string> args) {
           RunSpec spec = tmux;
           spec.args = std::move(args);
           return runTool(spec);
         };
         // What the client draws: the map's pane ends a second after the client attaches.
         auto drawn = [&](bool rgb) {
           // Only the tool's clock is pinned: the pane's shell and tmux, ended by tmux, would
           // leave libfaketime's files behind.
           std::string command = "env";
           for (const std::string& variable : pinnedEnv(kPinnedNow, "UTC", t.home())) {
             command += " '" + variable + "'";
           }
           command += std::string(" ") + LITHOURS_BIN + " && tmux wait-for lithours";
           const std::vector<std::string> session = {
               "-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "40", command};
           EXPECT_EQ(run(session).exitStatus, 0);
           if (rgb) {
             RunResult r = runTool(pasted(tmux, lines[0]));
             EXPECT_EQ(r.exitStatus, 0) << r.err;
           }
           RunSpec script = tmux;
           script.program = "script";
           script.args = {"-qfc", "tmux attach \\; run-shell -d 1 'tmux wait-for -S lithours'",
                          "/dev/null"};
           script.env.push_back("SHELL=/bin/sh");
           const RunResult client = runTool(script);
           run({"kill-server"});
           std::set<std::string> colours;
           for (size_t at = 0; (at = client.out.find("\x1b[48;", at)) != std::string::npos;) {
             const size_t end = client.out.find('m', at);
             colours.insert(client.out.substr(at + 2, end - at - 2));
             at = end;
           }
           return colours;
         };
         EXPECT_EQ(drawn(false),
                   (std::set<std::string>{"48;5;234", "48;5;23", "48;5;29", "48;5;35", "48;5;77"}));
         EXPECT_EQ(drawn(true),
                   (std::set<std::string>{"48;2;22;27;34", "48;2;25;104;52", "48;2;36;140;62",
                                          "48;2;46;175;73", "48;2;57;211;83"}));
       }},
      // A placeholder: a folder of the test's, holding the link as macOS makes it, stands in
      // for the mounted volume.
      {"ZoneLink",
       {"readlink /mnt/mac/private/etc/localtime"},
       [](DocumentTest& t, const Block& lines) {
         const std::string volume = t.freshFolder();
         const std::string target = "/var/db/timezone/zoneinfo/America/Los_Angeles";
         fs::create_directories(volume + "/private/etc");
         fs::create_symlink(target, volume + "/private/etc/localtime");
         std::string line = lines[0];
         line.replace(line.find("/mnt/mac"), 8, volume);
         RunResult r = t.paste(line, t.dir_);
         EXPECT_EQ(r.exitStatus, 0) << r.err;
         EXPECT_EQ(r.out, target + "\n");
       }},
      // faketime sets the clock itself: the command runs with no clock pinned, and must print
      // what the tool prints with its clock pinned to 2019-05-08 23:00 PDT in that zone: the
      // days from 9 April to 8 May, and on the last, the lit intervals at 09:10-09:52:30 and
      // 20:30-21:15, Pacific time.
      {"Faketime",
       {"TZ=America/Los_Angeles faketime '2019-05-08 23:00:00' lithours copy/knowledgeC.db"},
       [](DocumentTest& t, const Block& lines) {
         const std::string work = t.freshFolder();
         // No clock pinned: faketime sets it.
         std::optional<RunSpec> shell =
             t.examinerCopy(work, {"PATH=" + t.dir_ + "/bin:/usr/bin:/bin", "HOME=" + t.home(),
                                   "ASAN_OPTIONS=verify_asan_link_order=0"});
         if (!shell) return;
         RunSpec expectedRun;
         expectedRun.args = {work + "/writable/knowledgeC.db"};
         expectedRun.env = pinnedEnv(1557381600, "America/Los_Angeles", t.home());
         const RunResult expected = runTool(expectedRun);
         ASSERT_EQ(expected.exitStatus, 0) << expected.err;
         ASSERT_TRUE(expected.out.starts_with("   Apr")) << expected.out;
         EXPECT_EQ(todaysCell(expected.out, 9), "46;175;73");
         EXPECT_EQ(todaysCell(expected.out, 20), "36;140;62");
         EXPECT_EQ(todaysCell(expected.out, 21), "25;104;52");

         RunResult r = t.runOnCopy(*shell, lines[0]);
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(r.exitStatus, 0);
         EXPECT_EQ(r.out, expected.out);
       }},
  };
}

/// The documents' commands, block by block: the README's and the manual's.
std::map<std::string, std::vector<Block>> documentBlocks() {
  return {{"README.md", readmeBlocks(readFile(LITHOURS_SOURCE_DIR "/README.md"))},
          {"the manual page", manualBlocks(renderedManual())}};
}

TEST(PastedLine, IsRunAsTheShellWouldRunIt) {
  const std::vector<std::string> env = {"HOME=/home/me", "PATH=/bin"};
  struct Case {
    std::string line;
    std::optional<std::vector<std::string>> assignments, words;  // nullopt: only sh runs it
  };
  using Words = std::vector<std::string>;
  for (const Case& c : {
           Case{"lithours", Words{}, Words{"lithours"}},
           Case{"lithours \"$HOME/k.db?_pragma=busy_timeout(5000)\"", Words{},
                Words{"lithours", "/home/me/k.db?_pragma=busy_timeout(5000)"}},
           Case{"TZ=:/z/LA TZDIR=/z  /usb/lithours 'file:c/k.db?mode=ro'",
                Words{"TZ=:/z/LA", "TZDIR=/z"}, Words{"/usb/lithours", "file:c/k.db?mode=ro"}},
           Case{"sqlite3 -header \"${HOME}/k.db\" \"SELECT '%s', \\\"a\\\" FROM t\"", Words{},
                Words{"sqlite3", "-header", "/home/me/k.db", "SELECT '%s', \"a\" FROM t"}},
           Case{"x=1", std::nullopt, std::nullopt},
           Case{"lithours | head", std::nullopt, std::nullopt},
           Case{"chmod a-w copy/knowledgeC.db* copy", std::nullopt, std::nullopt},
           Case{"cd build && make", std::nullopt, std::nullopt},
           Case{"lithours $HOME/k.db", std::nullopt, std::nullopt},
           Case{"lithours \"$(pwd)\"", std::nullopt, std::nullopt},
           Case{"lithours 'open", std::nullopt, std::nullopt},
           Case{"ls ~", std::nullopt, std::nullopt},
           Case{"ls k?.db", std::nullopt, std::nullopt},
           Case{"lithours k.db #a comment", std::nullopt, std::nullopt},
           Case{"lithours \"open", std::nullopt, std::nullopt},
           Case{"lithours \"`pwd`/k.db\"", std::nullopt, std::nullopt},
           Case{"1x=2 lithours", Words{}, Words{"1x=2", "lithours"}},
       }) {
    const std::optional<SimpleCommand> command = simpleCommand(c.line, env);
    ASSERT_EQ(command.has_value(), c.words.has_value()) << c.line;
    if (!command) continue;
    EXPECT_EQ(command->assignments, *c.assignments) << c.line;
    EXPECT_EQ(command->words, *c.words) << c.line;
  }
}

/// The fields of a roff request line: blank-separated words, a field in double quotes whole.
///   .TH LITHOURS 1 2026-12-17 "lithours 1.0.0" "User Commands"
///     -> {.TH, LITHOURS, 1, 2026-12-17, lithours 1.0.0, User Commands}
std::vector<std::string> roffFields(std::string_view line) {
  constexpr size_t npos = std::string_view::npos;
  std::vector<std::string> fields;
  for (size_t at = line.find_first_not_of(' '); at != npos; at = line.find_first_not_of(' ', at)) {
    const bool quoted = line[at] == '"';
    const size_t end = std::min(line.find(quoted ? '"' : ' ', at + 1), line.size());
    fields.emplace_back(line.substr(at + quoted, end - at - quoted));
    at = std::min(end + quoted, line.size());
  }
  return fields;
}

/// The heading of the newest release in a changelog of Keep a Changelog's form, past the
/// heading of changes not yet released; "" when there is none.
///   "## [Unreleased]\n## [1.0.0] - 2026-12-17\n" -> "## [1.0.0] - 2026-12-17"
std::string newestRelease(const std::string& changelog) {
  for (const std::string& line : linesOf(changelog)) {
    if (line.starts_with("## [") && !line.starts_with("## [Unreleased]")) return line;
  }
  return "";
}

// The version of the build is the manual page's (the .TH line's source field) and the newest
// release's in CHANGELOG.md, whose changes not yet released may stand above it.
TEST(DocumentVersion, AgreesWithTheBuild) {
  const std::string manual = readFile(LITHOURS_SOURCE_DIR "/doc/lithours.1");
  const size_t th = manual.find("\n.TH ");
  ASSERT_NE(th, std::string::npos);
  const std::vector<std::string> title =
      roffFields(std::string_view(manual).substr(th + 1, manual.find('\n', th + 1) - th - 1));
  ASSERT_EQ(title.size(), 6u);
  EXPECT_EQ(title[1], "LITHOURS");
  EXPECT_EQ(title[2], "1");
  EXPECT_EQ(title[4], "lithours " LITHOURS_VERSION);
  int year = 0, month = 0, day = 0;
  EXPECT_EQ(std::sscanf(title[3].c_str(), "%4d-%2d-%2d", &year, &month, &day), 3) << title[3];

  const std::string newest = newestRelease(readFile(LITHOURS_SOURCE_DIR "/CHANGELOG.md"));
  EXPECT_TRUE(newest.starts_with("## [" LITHOURS_VERSION "] - ")) << newest;
}

TEST(DocumentVersion, ReadsTheManualAndTheChangelog) {
  using Fields = std::vector<std::string>;
  EXPECT_EQ(roffFields(".TH LITHOURS 1 2026-12-17 \"lithours 1.0.0\" \"User Commands\""),
            (Fields{".TH", "LITHOURS", "1", "2026-12-17", "lithours 1.0.0", "User Commands"}));
  EXPECT_EQ(roffFields(".TH  X  \"\" \"a b\""), (Fields{".TH", "X", "", "a b"}));
  EXPECT_EQ(roffFields(".TH X \"open"), (Fields{".TH", "X", "open"}));

  EXPECT_EQ(newestRelease("# Changelog\n\n## [Unreleased]\n\n- x\n\n## [1.1.0] - 2027-01-02\n"
                          "## [1.0.0] - 2026-12-17\n"),
            "## [1.1.0] - 2027-01-02");
  EXPECT_EQ(newestRelease("# Changelog\n\n## [Unreleased]\n"), "");
}

// Each command of a block is run by the recipe of the most lines that match there, or is left
// out by name; every recipe and every left-out command must be met somewhere.
TEST(DocumentCommandList, EveryCommandHasARecipe) {
  const std::vector<Recipe> all = recipes();
  std::set<Block> usedRecipes;
  std::set<std::string> metLeftOut;
  for (const auto& [document, blocks] : documentBlocks()) {
    ASSERT_FALSE(blocks.empty()) << document;
    for (const Block& block : blocks) {
      for (size_t i = 0; i < block.size();) {
        const Recipe* best = nullptr;
        for (const Recipe& recipe : all) {
          size_t n = recipe.lines.size();
          if (i + n <= block.size() &&
              std::equal(recipe.lines.begin(), recipe.lines.end(), block.begin() + i) &&
              (best == nullptr || n > best->lines.size())) {
            best = &recipe;
          }
        }
        if (best != nullptr) {
          usedRecipes.insert(best->lines);
          i += best->lines.size();
        } else if (kLeftOut.contains(block[i])) {
          metLeftOut.insert(block[i]);
          ++i;
        } else {
          ADD_FAILURE() << document << " shows a command that no recipe runs: " << block[i];
          ++i;
        }
      }
    }
  }
  for (const Recipe& recipe : all) {
    EXPECT_TRUE(usedRecipes.contains(recipe.lines))
        << "no document shows this recipe's command: " << recipe.lines[0];
  }
  for (const auto& [command, why] : kLeftOut) {
    EXPECT_TRUE(metLeftOut.contains(command))
        << "no document shows this left-out command: " << command;
  }
}

/// The recipes that build the project, or the others.
std::vector<Recipe> recipesThat(bool slow) {
  std::vector<Recipe> chosen;
  std::ranges::copy_if(recipes(), std::back_inserter(chosen),
                       [slow](const Recipe& r) { return r.slow == slow; });
  return chosen;
}

class DocumentCommand : public DocumentTest, public testing::WithParamInterface<Recipe> {
 protected:
  void runRecipe() {
    const Recipe& recipe = GetParam();
    SCOPED_TRACE(recipe.lines[0]);
    recipe.run(*this, recipe.lines);
    if (!skipped_.empty() && !HasFailure()) GTEST_SKIP() << skipped_;
  }
};
class DocumentBuild : public DocumentCommand {};

TEST_P(DocumentCommand, DoesWhatItsTextSays) {
  runRecipe();
}
TEST_P(DocumentBuild, DoesWhatItsTextSays) {
  runRecipe();
}

std::string recipeName(const testing::TestParamInfo<Recipe>& info) {
  return info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Docs, DocumentCommand, testing::ValuesIn(recipesThat(false)), recipeName);
INSTANTIATE_TEST_SUITE_P(Docs, DocumentBuild, testing::ValuesIn(recipesThat(true)), recipeName);

}  // namespace
