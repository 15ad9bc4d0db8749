// A recipe's steps: a failure names the step it happened in, and the steps after one that
// failed fatally do not run, since they need it. And the build jobs of each slow test.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "package_steps.h"

namespace {

/// Runs three steps, the second of which calls fail after counting itself, and returns how
/// many ran.
int threeSteps(const std::function<void()>& fail) {
  int ran = 0;
  runSteps({
      {"the first", [&] { ++ran; }},
      {"the file is static",
       [&] {
         ++ran;
         fail();
       }},
      {"the third", [&] { ++ran; }},
  });
  return ran;
}

TEST(RunSteps, AFailureNamesItsStep) {
  int ran = 0;
  EXPECT_NONFATAL_FAILURE(ran = threeSteps([] { ADD_FAILURE() << "dynamic"; }),
                          "step 2 of 3: the file is static");
  EXPECT_EQ(ran, 3);
  // The statement of EXPECT_NONFATAL_FAILURE takes its failures away from the test, where
  // runSteps would not see them: in a death test's child they are the test's, and a failure
  // that is not fatal still lets the later steps run.
  EXPECT_EXIT(std::_Exit(threeSteps([] { ADD_FAILURE() << "not fatal"; })),
              testing::ExitedWithCode(3), "");
}

// The failure's test result is the child's of a death test, where the steps see it: the
// statement of EXPECT_FATAL_FAILURE takes its failures away from the test.
TEST(RunSteps, StopsAfterAFatalFailure) {
  EXPECT_FATAL_FAILURE(runSteps({{"the build", [] { FAIL() << "it failed"; }}}),
                       "step 1 of 1: the build");
  EXPECT_EXIT(std::_Exit(threeSteps([] { FAIL() << "it failed"; })), testing::ExitedWithCode(2),
              "");
}

// Each slow test takes its share of the processors, rounded up, and two at least; where there
// are more processors than slow tests, the share of each is more than one.
TEST(BuildJobs, AShareOfTheProcessorsAndTwoAtLeast) {
  struct Case {
    unsigned processors, slow, jobs;
  };
  for (const Case& c : {
           Case{1, 8, 2},
           Case{2, 8, 2},
           Case{8, 8, 2},
           Case{15, 8, 2},
           Case{16, 8, 2},
           Case{17, 8, 3},
           Case{32, 8, 4},
           Case{9, 4, 3},
           Case{4, 1, 4},
           Case{4, 0, 4},
       }) {
    EXPECT_EQ(buildJobs(c.processors, c.slow), c.jobs) << c.processors << " and " << c.slow;
  }
}

// The archive that the clean roots are made from, read from apt sources as a machine has them:
// Debian's own deb822 file, a mirror's one-line list with options, a source of another
// vendor's that names the suite too, a disabled or deb-src one, and none at all.
TEST(DebianArchive, IsTheMachinesOwnFromItsSources) {
  constexpr const char* kDebians = R"(Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
)";
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> lists;
    std::string main, security;
  };
  for (const Case& c : std::vector<Case>{
           {"Debian's own, as a container image has them",
            {{"debian.sources", kDebians}},
            "http://deb.debian.org/debian",
            "http://deb.debian.org/debian-security"},
           {"a mirror in sources.list, before the files of sources.list.d",
            {{"sources.list",
              "# a comment\ndeb [arch=amd64 signed-by=/k.gpg] "
              "http://mirror.example/debian/ bookworm main contrib\n"
              "deb-src http://src.example/debian bookworm main\n"
              "deb http://mirror.example/security bookworm-security main\n"},
             {"debian.sources", kDebians}},
            "http://mirror.example/debian",
            "http://mirror.example/security"},
           {"another vendor's, another component, first; a URI on a line of its own",
            {{"docker.list", "deb https://download.docker.com/linux/debian bookworm stable\n"},
             {"mirror.sources",
              "Types: deb-src deb\nURIs:\n http://m.example/debian\n"
              "Suites: bookworm-updates\nComponents: main\n"}},
            "http://m.example/debian",
            "http://security.debian.org/debian-security"},
           {"a disabled source, a source of another release, a file of another kind",
            {{"old.sources",
              "Enabled: no\nTypes: deb\nURIs: http://off.example/debian\n"
              "Suites: bookworm\nComponents: main\n"},
             {"trixie.list", "deb http://next.example/debian trixie main\n"},
             {"google.list.disabled-by-farm", "deb http://g.example/debian bookworm main\n"}},
            "http://deb.debian.org/debian",
            "http://security.debian.org/debian-security"},
       }) {
    const DebianArchive archive = debianArchiveOf(c.lists, "bookworm");
    EXPECT_EQ(archive.main, c.main) << c.what;
    EXPECT_EQ(archive.security, c.security) << c.what;
  }
  EXPECT_EQ(rootSources({"http://m.example/debian", "http://s.example/sec"}, "trixie"),
            (std::vector<std::string>{"deb http://m.example/debian trixie main",
                                      "deb http://m.example/debian trixie-updates main",
                                      "deb http://s.example/sec trixie-security main"}));
}

}  // namespace
