// The README's lines from the top, in a clean Debian root without its package lists, as
// mmdebstrap leaves it, by root, who leaves out sudo: the demo script installs what it needs
// and shows the map with no error or warning on its way; the package is built twice and held
// to the same bytes, installed and removed by the README's install lines; the tool runs and its
// manual page shows, lintian finds no error or warning in the package, and once it is removed
// no file of it is left. (RebuildRelease builds the one file in a clean root with the same
// packages.)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

void debianPackage(PackageTest& t, const Lines& lines) {
  if (!cleanRoot(t, "bookworm")) return;
  auto run = [&t](const std::string& line) { return pastedInRoot(t, line); };
  const std::string deb = "lithours_" LITHOURS_VERSION "_amd64.deb";
  const std::string copy = "/var/tmp/a-copy-of-the-source-in-a-longer-folder";
  runSteps({
      {"on a root without package lists, the demo script shows the map with no E:, W: or "
       "debconf: line",
       [&] {
         run("rm -rf /var/lib/apt/lists/*");
         const RunResult demo = run("scripts/demo.sh 2>&1");
         EXPECT_NE(demo.out.find("Demo store: demo/knowledgeC.db\n"), std::string::npos)
             << demo.out;
         for (const std::string& line : linesOf(demo.out)) {
           EXPECT_FALSE(line.starts_with("E:") || line.starts_with("W:") ||
                        line.starts_with("debconf:"))
               << demo.out;
         }
         run("rm -rf build-demo demo");
       }},
      {"the README's lines install the packages, build the package and install it",
       [&] {
         run(lines[0]);
         run(kFirstBuildConditions + lines[1]);
         run(lines[2]);
         ASSERT_TRUE(fs::exists(root(t) + "/src/build/" + deb));
       }},
      {"another folder, umask, zone and locale, later, build the same package",
       [&] {
         run(std::string(kOtherBuildConditions) + "cp -r /src " + copy + " && cd " + copy +
             " && rm -rf build && " + lines[1]);
         EXPECT_TRUE(readFile(root(t) + "/src/build/" + deb) ==
                     readFile(root(t) + copy + "/build/" + deb))
             << "two builds of the package differ";
       }},
      {"the bill names the root's Abseil and the start-up objects linked in, and validates",
       [&] {
         run("dpkg-deb --fsys-tarfile build/" + deb +
             " | tar -xO ./usr/share/doc/lithours/lithours.cdx.json > /tmp/lithours.cdx.json");
         // The start-up objects of the C library and of GCC, which the link put in.
         expectBom(root(t) + "/tmp/lithours.cdx.json",
                   {"libabsl-dev", "libc6-dev", "libgcc-12-dev"}, [&t](const std::string& package) {
                     return versionInRoot(t, package) + "?arch=" + kNativeArch;
                   });
       }},
      {"the record names the root's CMake",
       [&] {
         const std::string record = run("dpkg-deb --fsys-tarfile build/" + deb +
                                        " | tar -xO ./usr/share/doc/lithours/lithours.buildinfo")
                                        .out;
         EXPECT_NE(record.find("\n " + instanceInRoot(t, "cmake")), std::string::npos) << record;
       }},
      {"the installed tool prints a demo store's map, and its manual page shows",
       [&] {
         const std::string map =
             "build/lithours-demo-store /tmp/k.db >/dev/null && lithours /tmp/k.db";
         EXPECT_TRUE(isHourRows(dropHeader(run(map).out))) << "the installed tool";
         EXPECT_NE(run("MANPAGER=cat MANWIDTH=80 man lithours")
                       .out.find("show in which hours of the last 30 days the display was lit"),
                   std::string::npos);
       }},
      {"lintian finds no error or warning in the package",
       [&] { expectLintianClean(root(t) + "/src/build/" + deb); }},
      {"the guide, the README and the queries are where the manual page says the package puts "
       "them",
       [&] {
         // The guide and the README compressed, as Debian's policy asks.
         const GuidePaths paths = manualGuidePaths();
         // Read from standard input, so that zcat looks for no other name than the page's.
         EXPECT_TRUE(fs::is_regular_file(root(t) + paths.guide.at(1))) << paths.guide[1];
         EXPECT_EQ(run("zcat < " + paths.guide.at(1)).out,
                   readFile(LITHOURS_SOURCE_DIR "/doc/examining.md"));
         EXPECT_EQ(run("zcat /usr/share/doc/lithours/README.md.gz").out,
                   readFile(LITHOURS_SOURCE_DIR "/README.md"));
         EXPECT_EQ(readFile(root(t) + paths.queries.at(1) + "silences.sql"),
                   readFile(LITHOURS_SOURCE_DIR "/queries/silences.sql"));
       }},
      {"the README's line removes the package, and no file of it is left",
       [&] {
         const std::vector<std::string> installed = linesOf(run("dpkg-query -L lithours").out);
         run(lines[3]);
         EXPECT_NE(inRoot(t, "dpkg-query -W lithours 2>/dev/null | grep -q .").exitStatus, 0);
         for (const std::string& path : installed) {
           if (path.empty() || fs::is_directory(root(t) + path)) continue;
           EXPECT_FALSE(fs::exists(root(t) + path)) << path << " is left";
         }
         EXPECT_FALSE(fs::exists(root(t) + "/usr/share/doc/lithours"));
       }},
  });
}

}  // namespace

std::vector<PackageRecipe> debianRecipes() {
  return {
      {.name = "DebianPackage",
       .lines = {"sudo apt-get update && sudo apt-get install cmake make g++ pkg-config "
                 "libsqlite3-dev libabsl-dev tzdata dpkg-dev file man-db",
                 "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF && cmake "
                 "--build build --target package",
                 "sudo apt-get install ./build/lithours_*.deb", "sudo apt-get remove lithours"},
       .run = debianPackage},
  };
}
