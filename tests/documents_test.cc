// How the document tests read the documents: their commands and the output shown after them,
// their links and anchors, which resolve, and the version they carry, which is the build's.

#include "documents.h"

#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(MarkdownBlocks, ReadsCommandsAndTheOutputShownAfterThem) {
  const std::string text =
      "Run `lithours k.db`, not `man x` nor `lithours`.\n"
      "```sh\n"
      "lithours          # the map\n"
      "\n"
      "lithours | head\n"
      "```\n"
      "\n"
      "```text\n"
      "first\n"
      "\n"
      "last\n"
      "```\n"
      "```sh\n"
      "sqlite3 x\n"
      "```\n"
      "Prose between: the text block is no output.\n"
      "```text\n"
      "not shown\n"
      "```\n"
      "```json\n"
      "`lithours inside other code`\n"
      "```\n"
      "```sh\n"
      "ls\n"
      "```\n";
  const std::vector<Block> blocks = markdownBlocks(text);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].lines, Lines{"lithours k.db"});
  EXPECT_FALSE(blocks[0].output);
  EXPECT_EQ(blocks[1].lines, (Lines{"lithours", "lithours | head"}));
  EXPECT_EQ(blocks[1].output, "first\n\nlast\n");
  EXPECT_EQ(blocks[2].lines, Lines{"sqlite3 x"});
  EXPECT_FALSE(blocks[2].output);
  EXPECT_EQ(blocks[3].lines, Lines{"ls"});
  EXPECT_FALSE(blocks[3].output);
}

TEST(DocumentLinks, HeadingsMakeGitHubsAnchors) {
  const std::string text =
      "# lithours\n"
      "## Its own days and its own zone\n"
      "### One file to carry (Linux)\n"
      "## `TZ` and the Mac's zone\n"
      "```sh\n"
      "# not a heading\n"
      "```\n"
      "#not a heading either\n"
      "## Use\n"
      "## Use\n";
  EXPECT_EQ(headingAnchors(text),
            (std::vector<std::string>{"lithours", "its-own-days-and-its-own-zone",
                                      "one-file-to-carry-linux", "tz-and-the-macs-zone", "use",
                                      "use-1"}));
  EXPECT_EQ(relativeLinks("[a](doc/x.md) [b](https://brew.sh) ![c](p.png) `[d](not.md)`\n"
                          "[e](#use) [f](mailto:a@b.c) [g](../R.md#x)\n"),
            (std::vector<std::string>{"doc/x.md", "p.png", "#use", "../R.md#x"}));
}

// Two documents in a folder of the test's own: each kind of broken link is found, and only
// those.
TEST(DocumentLinks, ABrokenLinkOrAnchorIsFound) {
  const std::string root = scratchDir();
  fs::create_directory(root + "/doc");
  std::ofstream(root + "/README.md")
      << "# Top\n## Use\n[ok](doc/guide.md#reading-a-copy) [ok](#use) [ok](LICENSE)\n"
         "[missing file](doc/gone.md) [missing anchor](doc/guide.md#gone)\n"
         "[anchor in a file not Markdown](LICENSE#x) [outside](../elsewhere.md)\n";
  std::ofstream(root + "/doc/guide.md") << "# Guide\n## Reading a copy\n[ok](../README.md#top)\n"
                                           "[missing here](#use)\n";
  std::ofstream(root + "/LICENSE") << "MIT\n";
  EXPECT_EQ(brokenLinks(root, {"README.md", "doc/guide.md"}),
            (std::vector<std::string>{"README.md: doc/gone.md", "README.md: doc/guide.md#gone",
                                      "README.md: LICENSE#x", "README.md: ../elsewhere.md",
                                      "doc/guide.md: #use"}));
  fs::remove_all(root);
}

TEST(DocumentLinks, EveryOneResolves) {
  const std::vector<std::string> documents = markdownFiles(LITHOURS_SOURCE_DIR);
  ASSERT_FALSE(documents.empty());
  EXPECT_EQ(brokenLinks(LITHOURS_SOURCE_DIR, documents), std::vector<std::string>{});
}

// The tree's Markdown files are its own: not what a build folder holds, whatever its name (it
// holds CMake's cache), as the copies of the README that CPack leaves in _CPack_Packages, nor
// git's, npm's or the demo's.
class MarkdownFiles : public ScratchTest {};
TEST_F(MarkdownFiles, AreTheTreesAlone) {
  for (const char* file :
       {"/README.md", "/doc/guide.md", "/out/_CPack_Packages/Linux/DEB/README.md",
        "/cmake-build-debug/x.md", "/b/deep/y.md", "/node_modules/p/README.md", "/.git/z.md",
        "/build-x/w.md", "/demo/v.md", "/doc/notes.txt"}) {
    fs::create_directories(fs::path(dir_ + file).parent_path());
    std::ofstream(dir_ + file) << "x\n";
  }
  for (const char* build : {"/out", "/cmake-build-debug", "/b"}) {
    std::ofstream(dir_ + build + "/CMakeCache.txt") << "# This is the CMakeCache file.\n";
  }
  EXPECT_EQ(markdownFiles(dir_), (std::vector<std::string>{"README.md", "doc/guide.md"}));
}

// A Markdown file that the tests do not know would show commands that no test runs.
TEST(DocumentList, EveryMarkdownFileIsRead) {
  for (const std::string& file : markdownFiles(LITHOURS_SOURCE_DIR)) {
    EXPECT_TRUE(std::ranges::find(commandDocuments(), file) != commandDocuments().end() ||
                documentsWithoutCommands().contains(file))
        << file << " is neither read for commands nor said to hold none";
  }
  for (const std::string& file : commandDocuments()) {
    EXPECT_TRUE(fs::exists(LITHOURS_SOURCE_DIR "/" + file)) << file;
  }
}

// The examiners' guide travels with the tool, and the manual page names it and its queries in
// the four places they lie: those of the source tree are held here, the others by the recipes
// that build the release archive, the install and the Debian package.
TEST(DocumentList, TheManualNamesTheGuide) {
  const std::string manual = renderedManual();
  const size_t seeAlso = manual.find("\nSEE ALSO\n");
  ASSERT_NE(seeAlso, std::string::npos);
  EXPECT_NE(manual.find("examining.md", seeAlso), std::string::npos) << manual.substr(seeAlso);
  const GuidePaths paths = manualGuidePaths();
  ASSERT_EQ(paths.guide.size(), 4u);
  ASSERT_EQ(paths.queries.size(), 4u);
  EXPECT_TRUE(fs::is_regular_file(LITHOURS_SOURCE_DIR "/" + paths.guide[3])) << paths.guide[3];
  EXPECT_TRUE(fs::exists(LITHOURS_SOURCE_DIR "/" + paths.queries[3] + "cells.sql"))
      << paths.queries[3];
}

/// text with each run of blanks and line feeds made one blank, as man may break its lines.
std::string words(const std::string& text) {
  return absl::StrJoin(absl::StrSplit(text, absl::ByAnyChar(" \n"), absl::SkipEmpty()), " ");
}

/// The manual page's DIAGNOSTICS, rendered, in words.
std::string manualDiagnostics() {
  const std::string manual = renderedManual();
  const size_t from = manual.find("\nDIAGNOSTICS\n");
  EXPECT_NE(from, std::string::npos);
  return from == std::string::npos
             ? ""
             : words(manual.substr(from, manual.find("\nENVIRONMENT\n", from) - from));
}

// manualDiagnostics is that section alone: from its heading to the next, none of the other
// sections' text, so that a failure text found elsewhere in the page is not found there.
TEST(DocumentList, TheManualsDiagnosticsAreItsSectionAlone) {
  const std::string diagnostics = manualDiagnostics();
  EXPECT_TRUE(diagnostics.starts_with("DIAGNOSTICS ")) << diagnostics.substr(0, 80);
  const std::string manual = renderedManual();
  for (const std::string& line : linesOf(manual)) {
    // Every other heading of the page, and a line of each of its other sections' examples.
    if (!line.empty() && line[0] != ' ' && line != "DIAGNOSTICS" &&
        line.find(' ') == std::string::npos) {
      EXPECT_EQ(diagnostics.find(" " + line + " "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(diagnostics.find("own-days.sh"), std::string::npos) << "EXAMPLES' text";
  EXPECT_EQ(diagnostics.find("examining.md"), std::string::npos) << "SEE ALSO's text";
}

// The limit on a path's parameters that the manual page gives, in both places, is the tool's:
// a path of that many parameters passes the count, one more fails it.
class ManualFigures : public ScratchTest {};
TEST_F(ManualFigures, TheParameterLimitIsTheTools) {
  const std::string page = readFile(LITHOURS_SOURCE_DIR "/doc/lithours.1");
  std::set<std::string> figures;
  for (const auto& [before, after] :
       {std::pair{"for more than ", " items."}, std::pair{"holds more than ", " parameters."}}) {
    const size_t end = page.find(after);
    ASSERT_NE(end, std::string::npos) << after;
    const size_t at = page.rfind(before, end);
    ASSERT_NE(at, std::string::npos) << before;
    std::string figure = page.substr(at + std::strlen(before), end - at - std::strlen(before));
    std::erase(figure, ',');
    figures.insert(figure);
  }
  ASSERT_EQ(figures.size(), 1u) << "two figures: " << testing::PrintToString(figures);
  const int limit = std::stoi(*figures.begin());
  makeStore(dir_ + "/store.db");
  const std::string exceeded = "number of URL query parameters exceeded limit";
  for (const int count : {limit, limit + 1}) {
    SCOPED_TRACE(count);
    std::string path = dir_ + "/store.db?";
    for (int i = 0; i < count; ++i) path += "a=1&";
    path.pop_back();
    RunSpec spec;
    spec.args = {path};
    spec.env = pinnedEnv(kPinnedNow, "UTC", dir_);
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.err.find(exceeded) != std::string::npos, count > limit) << r.err;
  }
}

// The manual page's path of the guide from the Debian package is that of the install from the
// source tree under /usr, compressed, as the package's build compresses it.
TEST(DocumentList, TheManualsPackagedGuideIsCompressed) {
  const GuidePaths paths = manualGuidePaths();
  ASSERT_EQ(paths.guide.size(), 4u);
  const std::string prebuild = readFile(LITHOURS_SOURCE_DIR "/packaging/prebuild.cmake");
  ASSERT_NE(prebuild.find("compress(\"${guide}\")"), std::string::npos);
  EXPECT_EQ(paths.guide[1], "/usr/" + paths.guide[2] + ".gz");
}

// The manual page gives every failure text that the README's table of failures gives, under
// DIAGNOSTICS, however man breaks its lines.
TEST(DocumentList, TheManualGivesEveryFailureText) {
  const std::string diagnostics = manualDiagnostics();
  const std::string readme = readFile(LITHOURS_SOURCE_DIR "/README.md");
  const size_t table = readme.find("\n## When it fails\n");
  ASSERT_NE(table, std::string::npos);
  int texts = 0;
  for (const std::string& line :
       linesOf(readme.substr(table, readme.find("\n## ", table + 1) - table))) {
    if (!line.starts_with("| `")) continue;
    const std::string first = line.substr(0, line.find(" |", 2));
    for (size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at + 1)) {
      const size_t end = first.find('`', at + 1);
      ASSERT_NE(end, std::string::npos) << line;
      const std::string text = first.substr(at + 1, end - at - 1);
      EXPECT_NE(diagnostics.find(words(text)), std::string::npos) << text;
      ++texts;
      at = end;
    }
  }
  EXPECT_GT(texts, 0) << "no failure texts in the README's table";
}

// The texts that damaged and foreign stores end the tool with are the manual page's: a store
// with bytes changed, a table without a column of the map's, and a lit interval whose start is
// empty or a text that is no time.
class FailureTexts : public ScratchTest {};
TEST_F(FailureTexts, OfDamagedStoresAreTheManuals) {
  const std::string diagnostics = manualDiagnostics();
  auto failureOf = [&](const std::string& store) {
    RunSpec spec;
    spec.args = {store};
    spec.env = pinnedEnv(kPinnedNow, "UTC");
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.exitStatus, 1) << store;
    // After the stamp, "2026/06/02 11:00:00 ", and before the line feed.
    return r.err.size() > 21 ? r.err.substr(20, r.err.size() - 21) : r.err;
  };
  const std::string damaged = dir_ + "/damaged.db";
  makeStore(damaged, {litRow(kPinnedNow - 7200, kPinnedNow - 3600)});
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file << std::string(200, 'x');
  }
  const std::string noColumn = dir_ + "/no-column.db";
  runSql(noColumn,
         "CREATE TABLE ZOBJECT (ZSTREAMNAME TEXT, ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP)");
  const std::string empty = dir_ + "/empty-start.db";
  makeStore(empty, {"INSERT INTO ZOBJECT VALUES (1, '/display/isBacklit', 1, NULL, 800000000)"});
  EXPECT_EQ(failureOf(damaged), "database disk image is malformed (11)");
  for (const std::string& store : {damaged, noColumn, empty}) {
    const std::string text = failureOf(store);
    EXPECT_NE(diagnostics.find(words(text)), std::string::npos) << text;
  }
  const std::string textStart = dir_ + "/text-start.db";
  makeStore(textStart, {"INSERT INTO ZOBJECT VALUES (1, '/display/isBacklit', 1, 'x', 800000000)"});
  const std::string text = failureOf(textStart);
  EXPECT_TRUE(
      text.starts_with("sql: Scan error on column index 0, name \"ZSTARTDATE\": cannot "
                       "convert text"))
      << text;
  EXPECT_NE(diagnostics.find("(the text then says cannot convert text)"), std::string::npos);
}

// Each failure text of the tool's own, from the literal that begins it in src/, is under the
// manual page's DIAGNOSTICS: a new failure of the tool's is listed there, or this fails.
TEST(FailureTextList, OfTheToolsOwnSourceAreTheManuals) {
  const std::string diagnostics = manualDiagnostics();
  int literals = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(LITHOURS_SOURCE_DIR "/src")) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".cc") || name.ends_with("_test.cc")) continue;
    const std::string code = readFile(e.path().string());
    for (const std::string opening : {"std::unexpected(\"", "fatal(\""}) {
      for (size_t at = code.find(opening); at != std::string::npos;
           at = code.find(opening, at + 1)) {
        const size_t from = at + opening.size();
        std::string literal = code.substr(from, code.find('"', from) - from);
        // A text that goes on after the literal, its quoted or listed part.
        while (!literal.empty() && (literal.back() == ' ' || literal.back() == '[')) {
          literal.pop_back();
        }
        EXPECT_NE(diagnostics.find(words(literal)), std::string::npos)
            << name << ": \"" << literal << "\" is not under the manual page's DIAGNOSTICS";
        ++literals;
      }
    }
  }
  EXPECT_GT(literals, 0) << "no failure texts found in src/";
}

// The texts that the tool's own checks end it with, of the environment, the store's parameters
// and its output, are the manual page's, as they stand there.
TEST_F(FailureTexts, OfTheToolsOwnChecksAreTheManuals) {
  const std::string diagnostics = manualDiagnostics();
  auto expectListed = [&](RunSpec spec, const std::string& what) {
    spec.cwd = dir_;
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.exitStatus, 1) << what << ": " << r.err;
    // After the stamp, "2026/06/02 11:00:00 ", and before the line feed.
    ASSERT_GT(r.err.size(), 21u) << what;
    const std::string text = r.err.substr(20, r.err.size() - 21);
    EXPECT_NE(diagnostics.find(words(text)), std::string::npos)
        << what << ": \"" << text << "\" is not under the manual page's DIAGNOSTICS";
  };
  RunSpec noHome;
  noHome.env = pinnedEnv(kPinnedNow, "UTC", std::nullopt);
  expectListed(noHome, "no HOME");
  RunSpec full;
  const std::string store = dir_ + "/knowledgeC.db";
  makeStore(store, {litRow(kPinnedNow - 7200, kPinnedNow - 3600)});
  full.args = {store};
  full.env = pinnedEnv(kPinnedNow, "UTC");
  full.stdoutFile = "/dev/full";
  expectListed(full, "output to /dev/full");
  std::string manyParams = "k.db?a=1";
  for (int i = 0; i < 10000; ++i) manyParams += "&a=1";
  for (const std::string& path : {
           std::string("copy/knowledgeC.db?mode=ro"),
           std::string("k.db?_txlock=bogus"),
           std::string("k.db?_time_format=bogus"),
           std::string("k.db?_time_integer_format=bogus"),
           std::string("k.db?_timezone=Nowhere/Bogus"),
           std::string("k.db?_inttotime=bogus"),
           std::string("k.db?_texttotime=bogus"),
           std::string("k.db?_pragma=busy_timeout(1)%3Bbusy_timeout(2)"),
           std::string("k.db?a=%zz"),
           std::string("k.db?a=1;b=2"),
           std::string("k.db?vfs=unix&vfs=unix-dotfile"),
           manyParams,
       }) {
    RunSpec spec;
    spec.args = {path};
    spec.env = pinnedEnv(kPinnedNow, "UTC");
    expectListed(spec, path.substr(0, 60));
  }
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

}  // namespace
