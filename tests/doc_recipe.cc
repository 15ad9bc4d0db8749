/*
 * Gives the document tests their working parts: a scratch home with a demo store, ways to run a
 * command line, and the driver that turns a recipe into a test result. SetUp builds the store and
 * keeps the tool's own report in report_, which later output is compared with. runRecipe then
 * hands the fixture to the recipe's function, which calls back into the helpers here. A helper
 * that cannot do its work on this system leaves the reason in skipped_, and runRecipe turns that
 * into a skip once the recipe returns. examinerCopy has to come before runOnCopy, which needs the
 * shell and the folders it makes.
 */
#include "doc_recipe.h"

#include <absl/strings/str_replace.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

std::string buildJobs() {
  // The processors this process may run on (taskset, a container's cpuset), where the system
  // tells; hardware_concurrency counts those of the machine.
  unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the call fails, the count from hardware_concurrency stands.
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // CTest runs the slow tests side by side, one a processor as the test script runs it, and
  // starts them first: each takes its share of the processors, rounded up, and two at least,
  // so that one that ends last still builds in parallel.
  static const unsigned slow = static_cast<unsigned>(recipesThat(packageRecipes(), true).size());
  // At least 1, because hardware_concurrency may return 0 and the next statement divides by this.
  const unsigned together = std::max(1u, std::min(processors, slow));
  // Rounds up by adding together - 1 first. With 16 processors and, say, 6 slow recipes, (16 + 5)
  // / 6 gives 3 jobs each; with 2 processors, together is 2 and (2 + 1) / 2 gives 1, which is
  // raised to 2.
  return "CMAKE_BUILD_PARALLEL_LEVEL=" +
         std::to_string(std::max(2u, (processors + together - 1) / together));
}

void DocumentTest::SetUp() {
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
  ASSERT_EQ(runProgram(make).exitStatus, 0);
  report_ = direct({store()});
  ASSERT_EQ(report_.exitStatus, 0);
  // A map without a lit cell would let later comparisons with report_ pass while proving little,
  // so the setup insists on the shade of a full hour.
  ASSERT_NE(report_.out.find("57;211;83"), std::string::npos) << "the demo store shows use";
}

std::string DocumentTest::store() const {
  return home() + "/Library/Application Support/Knowledge/knowledgeC.db";
}

std::string DocumentTest::freshFolder() const {
  std::string pattern = dir_ + "/paste-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // mkdtemp creates the folder with mode 0700, which would shut out the unprivileged user of
  // examinerCopy.
  chmod(pattern.c_str(), 0755);
  return pattern;
}

std::string DocumentTest::stick() const {
  const std::string folder = freshFolder();
  toolCopyIn(folder);
  // Without copy_options::recursive this takes the files directly in queries/ and no subfolders,
  // so one level of permissions is all the loop below has to set. The modes are set outright so
  // that they do not depend on those of the source tree.
  fs::copy(LITHOURS_SOURCE_DIR "/queries", folder + "/queries");
  fs::permissions(folder + "/queries", fs::perms(0755));
  for (const fs::directory_entry& e : fs::directory_iterator(folder + "/queries")) {
    fs::permissions(e.path(), fs::perms(0644));
  }
  return folder;
}

std::vector<std::string> DocumentTest::pasteEnv() const {
  std::vector<std::string> env = pinnedEnv(kPinnedNow, "UTC", home());
  // The test's own bin comes first, so that a copy of the tool installed on the system is not run
  // in its place.
  env.push_back("PATH=" + dir_ + "/bin:/usr/bin:/bin");
  return env;
}

RunResult DocumentTest::direct(std::vector<std::string> args) const {
  RunSpec spec;
  spec.args = std::move(args);
  spec.env = pinnedEnv(kPinnedNow, "UTC", home());
  spec.cwd = dir_;
  return runProgram(spec);
}

RunResult DocumentTest::paste(const std::string& line, const std::string& cwd) const {
  RunSpec spec;
  spec.env = pasteEnv();
  spec.cwd = cwd;
  return runProgram(pasted(spec, line));
}

// A recipe that gets false must return without running its command; runRecipe then reports the
// skip.
bool DocumentTest::shellKeepsThePinnedClock() {
#ifdef __APPLE__
  skipped_ =
      "on macOS, System Integrity Protection strips libfaketime from /bin/sh, what it "
      "starts and the system's programs: this command would run at the real clock";
  return false;
#else
  return true;
#endif
}

RunResult DocumentTest::runInNewHome(const std::string& line, const std::vector<std::string>& rows,
                                     std::string* home, const std::string& zone) const {
  const std::string folder = freshFolder();
  const std::string knowledge = folder + "/Library/Application Support/Knowledge";
  fs::create_directories(knowledge);
  makeStore(knowledge + "/knowledgeC.db", rows);
  // Lets the caller run the tool on the same store afterwards, to compare its map with what the
  // line printed.
  if (home != nullptr) *home = folder;
  RunSpec spec;
  spec.env = pinnedEnv(kPinnedNow, zone, folder);
  spec.env.push_back("PATH=/usr/bin:/bin");
  return runProgram(pasted(spec, line));
}

RunResult DocumentTest::inSource(const std::string& line, std::vector<std::string> extraEnv,
                                 std::string cwd) {
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", line};
  const char* path = std::getenv("PATH");
  spec.env = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home(),
              "CXXFLAGS=-Wsign-conversion -Wuseless-cast", buildJobs()};
  spec.env.insert(spec.env.end(), extraEnv.begin(), extraEnv.end());
  spec.cwd = cwd.empty() ? source() : cwd;
  spec.timeoutSeconds = 900;
  return runProgram(spec);
}

std::string DocumentTest::source() {
  const std::string copy = dir_ + "/source";
  // The copy is made once a test and then reused, so what one command builds in it is there for
  // the recipe's next command.
  if (fs::exists(copy)) return copy;
  fs::create_directory(copy);
  for (const fs::directory_entry& entry : fs::directory_iterator(LITHOURS_SOURCE_DIR)) {
    std::string name = entry.path().filename();
    if (name.starts_with("build") || name == "demo" || name == ".git") continue;
    fs::copy(entry.path(), copy + "/" + name, fs::copy_options::recursive);
  }
  return copy;
}

void DocumentTest::expectDemoReport(const RunResult& r, const std::string& command) const {
  EXPECT_EQ(r.err, "") << command;
  EXPECT_EQ(r.exitStatus, 0) << command;
  EXPECT_EQ(r.out, report_.out) << command;
}

std::string macRow(std::string_view stream, int value, std::string_view localStart, int seconds,
                   int offset) {
  // SQLite reads localStart as if it were UTC; taking the offset away gives Unix time, and
  // 978307200 moves that to seconds since 2001-01-01. For "2019-05-08 20:30:00" at -25200 the
  // start is 03:30 UTC on 9 May, and a length of 2700 puts the end at 04:15. The space after the
  // minus sign matters: a negative offset right behind it would make "--", which begins a comment
  // in SQL.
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
  // Root passes file permission checks, so a read-only copy read as root would show nothing about
  // those modes.
  if (!runAsUnprivileged(shell, dir_)) {
    skipped_ =
        "running as root without a working setpriv (util-linux): the commands for a "
        "read-only copy were not run";
    return std::nullopt;
  }
  // US clocks went forward on 10 March 2019, so the rows up to 9 March carry -28800 and those from
  // 11 March carry -25200.
  constexpr int pst = -8 * 3600, pdt = -7 * 3600;
  const std::vector<std::string> inStore = {
      "ALTER TABLE ZOBJECT ADD COLUMN ZSECONDSFROMGMT INTEGER",
      macRow("/display/isBacklit", 1, "2018-12-01 21:40:00", 3300, pst),
      macRow("/display/isBacklit", 0, "2018-12-01 22:35:00", 30000, pst),
      macRow("/app/inFocus", 1, "2018-12-01 21:41:00", 600, pst),
      macRow("/display/isBacklit", 1, "2019-03-09 08:00:00", 3000, pst),
      macRow("/display/isBacklit", 1, "2019-03-11 19:05:00", 2400, pdt),
      // Counted again by the map: an hour held twice, ten minutes inside it, and half an hour
      // that overlaps it in part.
      macRow("/display/isBacklit", 1, "2019-05-07 08:00:00", 3600, pdt),
      macRow("/display/isBacklit", 1, "2019-05-07 08:00:00", 3600, pdt),
      macRow("/display/isBacklit", 1, "2019-05-07 08:10:00", 600, pdt),
      macRow("/display/isBacklit", 1, "2019-05-07 08:50:00", 1800, pdt),  // in part
      macRow("/display/isBacklit", 1, "2019-05-08 09:10:00", 2550, pdt),
  };
  const std::vector<std::string> inWal = {
      macRow("/display/isBacklit", 1, "2019-05-08 20:30:00", 2700, pdt),
      macRow("/display/isBacklit", 0, "2019-05-08 21:15:00", 600, pdt),
      // Rows that contradict others: a dark row with the ends of a lit one, and one held twice.
      macRow("/display/isBacklit", 0, "2019-05-08 09:10:00", 2550, pdt),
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
    // The folder loses its write permission too, so that no file can be created or removed beside
    // the store; it keeps the execute bits, without which its files could not be opened.
    chmod(path.c_str(), path == copy ? 0555 : 0444);
  }
  return shell;
}

RunResult DocumentTest::runOnCopy(RunSpec shell, const std::string& line) {
  const std::string store = shell.cwd + "/copy/knowledgeC.db";
  std::map<std::string, std::string> before;
  // Taken before the command starts, since these bytes are what the files are held to afterwards.
  // shell.cwd must be the work folder that examinerCopy filled.
  for (const char* suffix : {"", "-wal", "-shm"}) before[suffix] = readFile(store + suffix);
  RunResult r = runProgram(pasted(shell, line));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_EQ(readFile(store + suffix), before[suffix]) << "knowledgeC.db" << suffix;
  }
  // Deleting files needs write permission on their folder, which 0555 denies to a user other than
  // root. From here on the folder is writable again.
  chmod((shell.cwd + "/copy").c_str(), 0755);
  return r;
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
    // Stepping past npos would wrap to 0 and start the search over. Text with fewer than three
    // line feeds gives "", and "a\nb\nc\nd\n" gives "d\n".
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : text.substr(at);
}

// GoogleTest finds this by argument-dependent lookup when it prints a test's parameter. lines must
// not be empty.
void PrintTo(const Recipe& recipe, std::ostream* out) {
  *out << recipe.lines[0];
}

void DocumentCommand::runRecipe() {
  const Recipe& recipe = GetParam();
  SCOPED_TRACE(recipe.lines[0]);
  if (recipe.output) {
    const std::optional<std::string> shown = shownOutput(recipe.lines);
    ASSERT_TRUE(shown.has_value()) << "no document shows the output of " << recipe.lines.back();
    // Set before the recipe runs, because its function reads the expected text from here.
    shown_ = *shown;
  }
  recipe.run(*this, recipe.lines);
  // A fatal assertion inside the recipe's function leaves only that function, so control still
  // gets here; a recipe that has already failed is reported as failed, not as skipped.
  if (!skipped_.empty() && !HasFailure()) GTEST_SKIP() << skipped_;
}

// GoogleTest needs these names to be unique within a suite and made of letters, digits and
// underscores.
std::string recipeName(const testing::TestParamInfo<Recipe>& info) {
  return info.param.name;
}

// Keeps the order of recipes. Calls with true and with false split a list so that each recipe
// lands in exactly one half; buildJobs counts the slow half of packageRecipes.
std::vector<Recipe> recipesThat(const std::vector<Recipe>& recipes, bool slow) {
  std::vector<Recipe> chosen;
  std::ranges::copy_if(recipes, std::back_inserter(chosen),
                       [slow](const Recipe& r) { return r.slow == slow; });
  return chosen;
}
