// The one file and the Debian package for arm64 Linux, cross-built on x86-64 Debian as the
// examiners' guide and the packagers' page say, each twice, from two folders under two umasks,
// zones and locales, and held to the same bytes. The file gives the tool's map under qemu; the
// bills and records name the arm64 libraries, the C library of multiarch, which gets Debian's
// security updates, and the cross compiler's runtimes; the package passes lintian and, in a
// clean Debian root, installs beside the arm64 libraries it depends on and runs under qemu.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

void crossBuild(PackageTest& t, const Lines& lines) {
  // The first line installs what the test script installs for the cross build.
  EXPECT_EQ(lines[0],
            "sudo dpkg --add-architecture arm64 && sudo apt-get update && sudo apt-get install " +
                crossPackages());
  if (!crossPackagesInstalled()) return;
  const std::string qemu = linesOf(inShell("command -v qemu-aarch64-static", t.dir_).out).at(0);
  // The cross compiler's packages are named for its version of GCC, the machine's own.
  const std::string gcc = gccMajor("aarch64-linux-gnu-g++");
  const std::string archive = "lithours-" LITHOURS_VERSION "-linux-aarch64.tar.gz";
  const std::string stick = t.freshFolder();
  std::string notes, record;
  runSteps({
      {"the one file and its archive build, without a warning of CMake's",
       [&] { expectBuilds(t, lines[1]); }},
      {"file says the file is static, for arm64",
       [&] {
         const RunResult file = t.inTreeCopy(lines[2]);
         EXPECT_NE(file.out.find(", ARM aarch64,"), std::string::npos) << file.out;
         EXPECT_NE(file.out.find(", statically linked,"), std::string::npos) << file.out;
       }},
      {"the archive passes its check and unpacks on the stick, with what the x86-64 one holds",
       [&] {
         const RunResult unpacked =
             t.inTreeCopy("cd build-aarch64 && sha256sum -c " + archive + ".sha256 && tar -xzf " +
                          archive + " -C " + stick + " --strip-components=1");
         ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.out << unpacked.err;
         EXPECT_EQ(filesIn(stick),
                   (std::set<std::string>{"lithours", "own-days.sh", "lithours.1", "examining.md",
                                          "queries", "LICENSE", "README.txt", "README.md",
                                          "lithours.cdx.json", "lithours.buildinfo", "licenses"}));
       }},
      {"the file prints the tool's map under qemu",
       [&] { expectSameAtRealClock(t, stick + "/lithours", {qemu}); }},
      {"README.txt says what the file is, and names the arm64 C library's source",
       [&] {
         const std::string glibc = versionHere(t, "libc6-dev", "arm64");
         notes = readFile(stick + "/README.txt");
         for (const std::string& said :
              {std::string("one statically linked file for arm64 Linux (aarch64):"),
               std::string("sha256sum -c lithours-*-linux-aarch64.tar.gz.sha256\n"),
               "source package glibc\n" + glibc + ":"}) {
           EXPECT_NE(notes.find(said), std::string::npos) << said << " in " << notes;
         }
         EXPECT_EQ(notes.find('@'), std::string::npos) << "a placeholder left";
         expectNotesCommandsRun(notes, "linux-aarch64");
         EXPECT_NE(notes.find("\n    sh /media/usb/own-days.sh America/"), std::string::npos)
             << notes;
         EXPECT_NE(notes.find("(linux-image-arm64 installs it)"), std::string::npos) << notes;
         EXPECT_NE(notes.find("the packages\nqemu-system-arm, cpio"), std::string::npos) << notes;
       }},
      {"the record names both architectures, the arm64 libraries and the cross tools",
       [&] {
         record = readFile(stick + "/lithours.buildinfo");
         EXPECT_NE(record.find("\nArchitecture: arm64\n"), std::string::npos) << record;
         EXPECT_NE(record.find("\nBuild-Architecture: " + std::string(kNativeArch) + "\n"),
                   std::string::npos)
             << record;
         for (const auto& [package, arch] : std::vector<std::pair<std::string, std::string>>{
                  {"libsqlite3-dev", "arm64"},
                  {"libabsl-dev", "arm64"},
                  {"libc6-dev", "arm64"},
                  {"g++-" + gcc + "-aarch64-linux-gnu", ""},
                  {"binutils-aarch64-linux-gnu", ""}}) {
           const std::string instance = instanceHere(t, package, arch);
           EXPECT_FALSE(versionOf(instance).empty()) << package << ": " << instance;
           EXPECT_NE(record.find("\n " + instance), std::string::npos)
               << instance << " in " << record;
         }
         EXPECT_EQ(record.find("libsqlite3-dev:" + std::string(kNativeArch)), std::string::npos)
             << "the machine's own SQLite, whose headers are the arm64 one's, in " << record;
       }},
      {"the bill names multiarch's C library, not the cross compiler's own, and validates",
       [&] {
         // The cross compiler's own C library is installed here too, at the version it was
         // built with: the link must not take it.
         expectBom(stick + "/lithours.cdx.json",
                   {"libsqlite3-dev", "libabsl-dev", "libc6-dev",
                    "libstdc++-" + gcc + "-dev-arm64-cross", "libgcc-" + gcc + "-dev-arm64-cross"},
                   [&t](const std::string& package) { return crossPurlEnd(t, package); });
         EXPECT_EQ(
             readFile(stick + "/lithours.cdx.json").find("pkg:deb/debian/libc6-dev-arm64-cross@"),
             std::string::npos);
         EXPECT_EQ(record.find("libc6-dev-arm64-cross"), std::string::npos) << record;
       }},
      {"another folder, umask, zone and locale, later, build the same archive",
       [&] {
         expectSameBuildElsewhere(t, lines[1], "build-aarch64", {archive, archive + ".sha256"});
       }},
  });
}

void crossDebianPackage(PackageTest& t, const Lines& lines) {
  if (!crossPackagesInstalled()) return;
  const std::string qemu = linesOf(inShell("command -v qemu-aarch64-static", t.dir_).out).at(0);
  // The cross compiler's packages are named for its version of GCC, the machine's own.
  const std::string gcc = gccMajor("aarch64-linux-gnu-g++");
  const std::string deb = "lithours_" LITHOURS_VERSION "_arm64.deb";
  runSteps({
      {"the package builds",
       [&] {
         const RunResult packaged = t.inTreeCopy(kFirstBuildConditions + lines[0]);
         ASSERT_EQ(packaged.exitStatus, 0) << packaged.out << packaged.err;
       }},
      {"its record is for arm64, and its bill names the arm64 libraries and validates",
       [&] {
         const std::string extracted = t.freshFolder();
         ASSERT_EQ(t.inTreeCopy("dpkg-deb -x build-arm64/" + deb + " " + extracted).exitStatus, 0);
         const std::string docs = extracted + "/usr/share/doc/lithours/";
         EXPECT_NE(readFile(docs + "lithours.buildinfo").find("\nArchitecture: arm64\n"),
                   std::string::npos);
         expectBom(docs + "lithours.cdx.json",
                   {"libabsl-dev", "libc6-dev", "libgcc-" + gcc + "-dev-arm64-cross"},
                   [&t](const std::string& package) { return crossPurlEnd(t, package); });
       }},
      {"lintian finds no error or warning in it",
       [&] { expectLintianClean(t.treeCopy() + "/build-arm64/" + deb); }},
      {"another folder, umask, zone and locale, later, build the same package",
       [&] { expectSameBuildElsewhere(t, lines[0], "build-arm64", {deb}); }},
  });
  // A root of this machine's own release, whose libraries the package was built against.
  if (testing::Test::HasFatalFailure() || !cleanRoot(t, hostSuite())) return;
  // The package in a clean Debian root, with the arm64 libraries it depends on, run by the
  // host's qemu, which is one static file.
  runSteps({
      {"in a clean root, it installs beside the arm64 libraries it depends on",
       [&] {
         fs::copy_file(qemu, root(t) + "/usr/local/bin/qemu-aarch64-static");
         const RunResult installed = inRoot(t,
                                            "dpkg --add-architecture arm64 && apt-get update -q && "
                                            "apt-get install -q ./build-arm64/" +
                                                deb);
         ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
         EXPECT_EQ(inRoot(t, "dpkg-query -W -f='${Architecture}' lithours libsqlite3-0:arm64").out,
                   "arm64arm64");
       }},
      {"the installed tool prints the tool's map under qemu",
       [&] {
         expectSameAtRealClock(t, root(t) + "/tmp/k.db", [&] {
           return inRoot(
               t, "TZ=UTC /usr/local/bin/qemu-aarch64-static -L / /usr/bin/lithours /tmp/k.db");
         });
       }},
  });
}

}  // namespace

std::vector<PackageRecipe> arm64Recipes() {
  // The longest first.
  return {
      {.name = "CrossDebianPackage",
       .lines = {"cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "
                 "-DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF && cmake --build build-arm64 "
                 "--target package"},
       .run = crossDebianPackage},
      {.name = "CrossBuild",
       .lines = {"sudo dpkg --add-architecture arm64 && sudo apt-get update && sudo apt-get "
                 "install g++-aarch64-linux-gnu libsqlite3-dev:arm64 libabsl-dev:arm64 "
                 "qemu-user-static",
                 "cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "
                 "-DLITHOURS_STATIC=ON && cmake --build build-aarch64 --target package",
                 "file build-aarch64/lithours",
                 "qemu-aarch64-static build-aarch64/lithours copy/knowledgeC.db"},
       .run = crossBuild},
  };
}
