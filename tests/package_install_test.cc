// The tool built from the source tree as the README says: by the demo script, which shows a
// demo store's map, and by CMake without the tests, installed into a folder of its own, with
// the plain archive of that build.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

// Builds the tool in its own folder, makes a demo store relative to now, shows its map.
void demoScript(PackageTest& t, const Lines& lines) {
  RunResult r;
  runSteps({
      {"the demo script runs",
       [&] {
         r = t.inTreeCopy(lines[0]);
         ASSERT_EQ(r.exitStatus, 0) << r.err;
       }},
      {"it shows a demo store's map, with use in it",
       [&] {
         const std::string_view first = "Demo store: demo/knowledgeC.db\n";
         ASSERT_TRUE(r.out.starts_with(first)) << r.out;
         std::string_view rows = std::string_view(r.out).substr(first.size());
         for (int header = 0; header < 3; ++header) {
           size_t end = rows.find('\n');
           ASSERT_NE(end, std::string_view::npos) << r.out;
           rows.remove_prefix(end + 1);
         }
         EXPECT_TRUE(isHourRows(rows)) << r.out;
         EXPECT_NE(r.out.find(kShadeBrightest), std::string::npos) << "the demo store shows use";
       }},
  });
}

// A build with no tests needs only the build packages, and builds no benchmark; it is
// installed without sudo, into DESTDIR: the binary and the manual page under /usr/local.
void buildAndInstall(PackageTest& t, const Lines& lines) {
  const std::string built = t.treeCopy() + "/build/";
  const std::string root = t.dir_ + "/installed";
  runSteps({
      {"the build without tests builds",
       [&] {
         const RunResult r = t.inTreeCopy(lines[0]);
         ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
       }},
      {"it builds the tool and the demo store's maker, and no test or benchmark",
       [&] {
         for (const char* program : {"lithours", "lithours-demo-store"}) {
           EXPECT_TRUE(fs::exists(built + program)) << program;
         }
         for (const char* program : {"lithours-bench-store", "lithours-floor", "lithours-compare",
                                     "grid_bench", "unit_tests", "e2e_tests"}) {
           EXPECT_FALSE(fs::exists(built + program)) << program;
         }
       }},
      {"the install, without sudo, into DESTDIR",
       [&] {
         const RunResult installed = t.inTreeCopy(lines[1].substr(5), {"DESTDIR=" + root});
         ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
       }},
      {"it puts the tool, its manual page, the guide, the queries and the README where the "
       "manual page says",
       [&] {
         EXPECT_TRUE(fs::exists(root + "/usr/local/bin/lithours"));
         EXPECT_TRUE(fs::exists(root + "/usr/local/share/man/man1/lithours.1"));
         const GuidePaths paths = manualGuidePaths();
         EXPECT_EQ(readFile(root + "/usr/local/" + paths.guide.at(2)),
                   readFile(LITHOURS_SOURCE_DIR "/doc/examining.md"));
         EXPECT_EQ(readFile(root + "/usr/local/" + paths.queries.at(2) + "contradictions.sql"),
                   readFile(LITHOURS_SOURCE_DIR "/queries/contradictions.sql"));
         // The README that the guide points to, beside it.
         EXPECT_EQ(readFile(root + "/usr/local/share/doc/lithours/README.md"),
                   readFile(LITHOURS_SOURCE_DIR "/README.md"));
       }},
      {"an archive of this build is a plain one, which says what it is",
       [&] {
         const RunResult archive = t.inTreeCopy(
             "cd build && cpack -G TGZ >/dev/null && tar -xzOf lithours-*.tar.gz --wildcards "
             "'*/README.txt' && tar -tzf lithours-*.tar.gz");
         ASSERT_EQ(archive.exitStatus, 0) << archive.err;
         EXPECT_NE(archive.out.find("This archive holds lithours " LITHOURS_VERSION ","),
                   std::string::npos)
             << archive.out;
         EXPECT_EQ(archive.out.find('@'), std::string::npos) << "a placeholder left";
         EXPECT_NE(archive.out.find("dynamically linked"), std::string::npos) << archive.out;
         EXPECT_EQ(archive.out.find("statically"), std::string::npos) << archive.out;
         EXPECT_NE(archive.out.find("/bin/lithours\n"), std::string::npos) << archive.out;
         EXPECT_NE(archive.out.find("/share/doc/lithours/examining.md\n"), std::string::npos)
             << archive.out;
         EXPECT_NE(archive.out.find("/share/doc/lithours/README.md\n"), std::string::npos)
             << archive.out;
       }},
  });
}

}  // namespace

std::vector<PackageRecipe> installRecipes() {
  // The longest first.
  return {
      {.name = "BuildAndInstall",
       .lines = {"cmake -S . -B build -DLITHOURS_TESTS=OFF && cmake --build build",
                 "sudo cmake --install build"},
       .run = buildAndInstall},
      {.name = "DemoScript", .lines = {"scripts/demo.sh"}, .run = demoScript},
  };
}
