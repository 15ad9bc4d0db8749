/*
 * Builds the surroundings in which recipes run and the helpers they call. Set-up lays down a home,
 * a copy of the tool and a demo store, then keeps the report of a direct run in report_, the
 * yardstick that pasted commands are compared with. Pasted lines and direct runs take the same
 * pinned time, so that their outputs can be equal byte for byte. The free functions at the end
 * write store rows and cut up report text.
 */
#include "doc_recipe.h"

#include <absl/strings/str_replace.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

void RecipeFixture::SetUp() {
  ScratchTest::SetUp();
  fs::create_directory(home());
}

// mkdtemp writes the unique name over the X's in pattern's own buffer, so pattern is the new path
// afterwards. Each call gives another folder.
std::string RecipeFixture::freshFolder() const {
  std::string pattern = dir_ + "/paste-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  // mkdtemp makes the folder with mode 0700, which would shut out other users.
  chmod(pattern.c_str(), 0755);
  return pattern;
}

void DocumentTest::SetUp() {
  RecipeFixture::SetUp();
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
  // Must follow the making of the store, which this run reads.
  report_ = direct({store()});
  ASSERT_EQ(report_.exitStatus, 0);
  // Without this, a store that shows no use would let comparisons with report_ pass while proving
  // little.
  ASSERT_NE(report_.out.find(kShadeBrightest), std::string::npos) << "the demo store shows use";
}

std::string DocumentTest::store() const {
  return home() + "/Library/Application Support/Knowledge/knowledgeC.db";
}

std::vector<std::string> DocumentTest::pasteEnv() const {
  std::vector<std::string> env = pinnedEnv(kPinnedNow, "UTC", home());
  // dir_/bin comes first, so the copy of the tool is found before one installed on the system.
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

// GTEST_SKIP() returns from this function alone: the caller goes on running unless it returns too.
void skipTest(const std::string& why) {
  GTEST_SKIP() << why;
}

bool shellKeepsThePinnedClock() {
#ifdef __APPLE__
  skipTest(
      "on macOS, System Integrity Protection strips libfaketime from /bin/sh, what it starts "
      "and the system's programs: this command would run at the real clock");
  return false;
#else
  return true;
#endif
}

RunResult inShell(const std::string& line, const std::string& cwd) {
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", line};
  spec.env = {hostPath()};
  spec.cwd = cwd;
  return runProgram(spec);
}

RunResult DocumentTest::runInNewHome(const std::string& line, const std::vector<std::string>& rows,
                                     std::string* home, const std::string& zone) const {
  const std::string folder = freshFolder();
  const std::string knowledge = folder + "/Library/Application Support/Knowledge";
  fs::create_directories(knowledge);
  makeStore(knowledge + "/knowledgeC.db", rows);
  // Set before the run, so the caller has the path even when the command fails.
  if (home != nullptr) *home = folder;
  RunSpec spec;
  spec.env = pinnedEnv(kPinnedNow, zone, folder);
  spec.env.push_back("PATH=/usr/bin:/bin");
  return runProgram(pasted(spec, line));
}

void DocumentTest::expectDemoReport(const RunResult& r, const std::string& command) const {
  EXPECT_EQ(r.err, "") << command;
  EXPECT_EQ(r.exitStatus, 0) << command;
  EXPECT_EQ(r.out, report_.out) << command;
}

// SQLite's strftime reads localStart as UTC, so the offset is subtracted to get the true instant:
// 20:30:00 with an offset of 7200 is stored as 18:30:00 UTC. The end repeats the start's
// expression and adds seconds.
std::string macRow(std::string_view stream, int value, std::string_view localStart, int seconds,
                   int offset) {
  const std::string start = "(strftime('%s', '" + std::string(localStart) + "') - " +
                            std::to_string(offset) + " - 978307200.0)";
  return "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE, "
         "ZSECONDSFROMGMT) VALUES ('" +
         std::string(stream) + "', " + std::to_string(value) + ", " + start + ", " + start + " + " +
         std::to_string(seconds) + ", " + std::to_string(offset) + ")";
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
  // at moves to just past each newline in turn; a text with fewer than three newlines gives an
  // empty string.
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : text.substr(at);
}
