// An examiner's check of a release, by the guide's lines as printed, with Debian's archive and
// its security updates for the snapshot, which these machines cannot reach. The release as
// published is built first, in a root with the build's packages, from a clone of a commit of
// the source tree, with a SOURCE_DATE_EPOCH of the releaser's, under another umask, zone and
// locale. Then the guide's lines take its record from the stick, make a root of the versions
// it names, check them, build there from `git archive` of that commit with the record's
// SOURCE_DATE_EPOCH, not the one in the examiner's environment, and find the published
// SHA-256. The check of the versions fails, naming the package, once the root's dpkg says that
// one package has another version.

#include <absl/strings/str_replace.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

void rebuildRelease(PackageTest& t, const Lines& lines) {
  if (!rootCanBeMade(t, "bookworm")) return;
  const std::string stick = t.freshFolder();
  const std::string rebuild = root(t);
  const std::string published = t.dir_ + "/published";
  const std::string releaseTime = "1780000000";
  const std::string& archive = kArchive;
  // The line as root runs it, in the test's folders, from Debian's archive.
  auto asPrinted = [&](const std::string& line) {
    return absl::StrReplaceAll(
        line, {{"sudo ", ""},
               {"/tmp/rebuild", rebuild},
               {"/media/usb", stick},
               {"http://snapshot.debian.org/archive/debian/20261217T000000Z/",
                "http://deb.debian.org/debian/"},
               {"http://snapshot.debian.org/archive/debian-security/20261217T000000Z/",
                "http://deb.debian.org/debian-security/"}});
  };
  auto run = [&](const std::string& command, int status = 0) {
    RunResult r = t.inTreeCopy(command);
    EXPECT_EQ(r.exitStatus, status) << command << "\n" << r.out << r.err;
    return r;
  };
  std::string commit, record;
  runSteps({
      {"the source is a checkout of one commit",
       [&] {
         commit = commitSource(t);
         ASSERT_FALSE(testing::Test::HasFailure());
       }},
      {"the release is built from a clone of it in a root of the build's packages, and "
       "published on the stick",
       [&] {
         run("mmdebstrap --variant=apt --quiet "
             "--include=cmake,make,g++,pkg-config,libsqlite3-dev,libabsl-dev,tzdata,dpkg-dev,file,"
             "git bookworm " +
             published);
         run("git clone -q . " + published + "/var/tmp/release");
         run("env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SOURCE_DATE_EPOCH=" + releaseTime +
             " chroot " + published + " sh -c '" + kOtherBuildConditions +
             "cd /var/tmp/release && cmake -S . -B build-static -DLITHOURS_STATIC=ON >/dev/null && "
             "cmake --build build-static --target package >/dev/null'");
         for (const std::string& file : {archive, archive + ".sha256"}) {
           fs::copy_file(published + "/var/tmp/release/build-static/" + file, stick + "/" + file);
         }
         ASSERT_FALSE(testing::Test::HasFailure());
       }},
      {"the guide's first line takes the record, which names the commit and the release's time",
       [&] {
         run(asPrinted(lines[0]));
         record = readFile(rebuild + ".buildinfo");
         EXPECT_NE(record.find("\nSource-Commit: " + commit + "\n"), std::string::npos) << record;
         EXPECT_TRUE(
             record.ends_with("\nEnvironment:\n SOURCE_DATE_EPOCH=\"" + releaseTime + "\"\n"))
             << record;
       }},
      {"the root of the record's versions is made, and its check finds none that differs",
       [&] {
         run(asPrinted(lines[1]));
         EXPECT_EQ(run(asPrinted(lines[2])).out, "");
       }},
      {"the rebuild there from git archive, with the record's time, gives the published SHA-256",
       [&] {
         run(asPrinted(lines[3]));
         run("export SOURCE_DATE_EPOCH=1 CXXFLAGS=-O0 && " + asPrinted(lines[4]));
         EXPECT_EQ(run(asPrinted(lines[5])).out, archive + ": OK\n");
       }},
      {"the rebuilt file prints the tool's map, and its bill validates",
       [&] {
         expectSameAtRealClock(t, rebuild + "/src/build-static/lithours");
         const std::string bom = t.dir_ + "/lithours.cdx.json";
         run("tar -xzOf " + rebuild + "/src/build-static/" + archive +
             " --wildcards '*/lithours.cdx.json' > " + bom);
         expectBom(bom, {"libsqlite3-dev", "libabsl-dev", "libc6-dev", "libstdc++-12-dev"},
                   [&t](const std::string& package) {
                     return versionInRoot(t, package) + "?arch=" + kNativeArch;
                   });
       }},
      {"the check names a package whose version in the root differs from the record's",
       [&] {
         ASSERT_NE(record.find("\n " + instanceInRoot(t, "cmake") + ",\n"), std::string::npos)
             << record;
         run("sed -i '/^Package: cmake$/,/^$/s/^Version: .*/Version: 0.0-0/' " + rebuild +
             "/var/lib/dpkg/status");
         const RunResult differs = run(asPrinted(lines[2]), 1);
         EXPECT_NE(differs.out.find("cmake: the release was built with "), std::string::npos)
             << differs.out;
         EXPECT_NE(differs.out.find(", this root has 0.0-0\n"), std::string::npos) << differs.out;
       }},
  });
}

}  // namespace

std::vector<PackageRecipe> rebuildRecipes() {
  return {
      {.name = "RebuildRelease",
       // The guide's lines as it prints them.
       .lines =
           {
               R"sh(tar -xzOf /media/usb/lithours-*-linux-x86_64.tar.gz --wildcards '*/lithours.buildinfo' > /tmp/rebuild.buildinfo)sh",
               R"sh(sudo mmdebstrap --variant=apt --aptopt='Acquire::Check-Valid-Until "false"' --include="cmake,make,g++,pkg-config,libsqlite3-dev,libabsl-dev,tzdata,dpkg-dev,file,$(sed -n 's/^ \([^ ]*\) (= \([^)]*\)),*$/\1=\2/p' /tmp/rebuild.buildinfo | paste -sd,)" bookworm /tmp/rebuild 'deb http://snapshot.debian.org/archive/debian/20261217T000000Z/ bookworm main' 'deb http://snapshot.debian.org/archive/debian-security/20261217T000000Z/ bookworm-security main')sh",
               R"sh(sed -n 's/^ \([^ ]*\) (= \([^)]*\)),*$/\1 \2/p' /tmp/rebuild.buildinfo | LC_ALL=C sort > /tmp/rebuild.wanted && sudo chroot /tmp/rebuild dpkg-query -W -f '${binary:Package} ${Version}\n' | LC_ALL=C sort | LC_ALL=C join -a 1 -e none -o 0,1.2,2.2 /tmp/rebuild.wanted - | awk '$2 != $3 { print $1 ": the release was built with " $2 ", this root has " $3; differ = 1 } END { exit differ }')sh",
               R"sh(git archive --prefix=src/ "$(sed -n 's/^Source-Commit: //p' /tmp/rebuild.buildinfo)" | sudo tar -x -C /tmp/rebuild)sh",
               R"sh(sudo env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SOURCE_DATE_EPOCH="$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' /tmp/rebuild.buildinfo)" chroot /tmp/rebuild sh -c 'cd /src && cmake -S . -B build-static -DLITHOURS_STATIC=ON && cmake --build build-static --target package')sh",
               R"sh(cd /tmp/rebuild/src/build-static && sha256sum -c /media/usb/lithours-*-linux-x86_64.tar.gz.sha256)sh",
           },
       .run = rebuildRelease},
  };
}
