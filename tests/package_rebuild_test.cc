// A release made by scripts/release.sh, with this machine's Debian archive, that of its apt
// sources, as the mirror for the snapshot archive, which these machines cannot reach, and an
// examiner's check of it by the guide's lines as printed. The command, interrupted, leaves neither
// its work nor a mount behind; run again, it makes the release, whose records name the mirror's
// suites and the release's time. Then the guide's lines take the records from the stick, make a
// root of the versions and the sources they name, check the versions, build the release there from
// `git archive` of that commit with the records' SOURCE_DATE_EPOCH, not the one in the examiner's
// environment, and find every published SHA-256. The check of the versions fails, naming the
// package, once the root's dpkg says that one package has another version. A second run of the
// command gives the same sums.

#include <absl/strings/str_join.h>
#include <absl/strings/str_replace.h>
#include <absl/time/time.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

/// The apt sources that release.sh makes of a mirror, as its records list them: the suite and
/// its updates from the mirror, its security updates from the mirror's -security archive.
std::string mirrorSources(const std::string& mirror) {
  return " deb " + mirror + " bookworm main\n deb " + mirror + " bookworm-updates main\n deb " +
         mirror + "-security bookworm-security main\n";
}

void rebuildRelease(PackageTest& t, const Lines& lines) {
  if (!rootCanBeMade(t, "bookworm")) return;
  // This machine's Debian archive, for the snapshot archive, which these machines cannot reach.
  const std::string mirror = debianArchive().main;
  const std::string stick = t.dir_ + "/published";
  const std::string rebuild = root(t);
  const std::string release = "scripts/release.sh --mirror " + mirror + " --out " + stick;
  // The line as root runs it, in the test's folders.
  auto asPrinted = [&](const std::string& line) {
    return absl::StrReplaceAll(line,
                               {{"sudo ", ""}, {"/tmp/rebuild", rebuild}, {"/media/usb", stick}});
  };
  auto run = [&](const std::string& command, int status = 0) {
    RunResult r = t.inTreeCopy(command);
    EXPECT_EQ(r.exitStatus, status) << command << "\n" << r.out << r.err;
    return r;
  };
  const std::set<std::string> files = {"lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz",
                                       "lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz.sha256",
                                       "lithours-" LITHOURS_VERSION "-linux-aarch64.tar.gz",
                                       "lithours-" LITHOURS_VERSION "-linux-aarch64.tar.gz.sha256",
                                       "lithours_" LITHOURS_VERSION "_amd64.deb",
                                       "lithours_" LITHOURS_VERSION "_arm64.deb",
                                       "lithours-" LITHOURS_VERSION ".tar.gz",
                                       "SHA256SUMS"};
  std::string commit, epoch, record, sums;
  runSteps({
      {"the source is a checkout of one commit",
       [&] {
         commit = commitSource(t);
         // The date of the newest release of CHANGELOG.md, its midnight in UTC.
         const std::string heading = newestRelease(readFile(LITHOURS_SOURCE_DIR "/CHANGELOG.md"));
         absl::Time date;
         std::string error;
         ASSERT_TRUE(heading.rfind(" - ") != std::string::npos) << heading;
         ASSERT_TRUE(absl::ParseTime("%Y-%m-%d", heading.substr(heading.rfind(" - ") + 3),
                                     absl::UTCTimeZone(), &date, &error))
             << heading << ": " << error;
         epoch = std::to_string(absl::ToUnixSeconds(date));
       }},
      {"interrupted while it makes the root, the command leaves no work, no mount and no "
       "release",
       [&] {
         const std::string err = t.dir_ + "/interrupted.err";
         const RunResult r = run(
             "bash -c 'set -m; " + release + " 2>" + err + " & until grep -q \"^== 1:\" " + err +
             " || ! kill -0 $!; do sleep 1; done; sleep 4; kill -INT $!; "
             "wait $!; echo $?; cat " +
             err + "'; grep -cF '" + t.dir_ + "/.release-' /proc/mounts || true");
         EXPECT_TRUE(r.out.starts_with("130\n")) << r.out;
         EXPECT_NE(r.out.find("release.sh: interrupted\n"), std::string::npos) << r.out;
         EXPECT_TRUE(r.out.ends_with("\n0\n")) << "a mount left: " << r.out;
         for (const std::string& left : filesIn(t.dir_)) {
           EXPECT_FALSE(left.starts_with(".release-")) << left;
         }
         EXPECT_FALSE(fs::exists(stick));
       }},
      {"run again, the command makes the release and its sums",
       [&] {
         const RunResult made = run(release);
         ASSERT_EQ(made.exitStatus, 0);
         EXPECT_EQ(filesIn(stick), files);
         sums = readFile(stick + "/SHA256SUMS");
         EXPECT_EQ(made.out, sums);
         EXPECT_EQ(static_cast<size_t>(std::ranges::count(sums, '\n')), files.size() - 1) << sums;
       }},
      {"the records take the mirror's suites and the release's time, the record of the commit",
       [&] {
         run(asPrinted(lines[0]));
         record = readFile(rebuild + ".buildinfo");
         EXPECT_NE(record.find("\nSource-Commit: " + commit + "\n"), std::string::npos) << record;
         EXPECT_NE(record.find("\nBuild-Sources:\n" + mirrorSources(mirror) +
                               "Environment:\n SOURCE_DATE_EPOCH=\"" + epoch + "\"\n"),
                   std::string::npos)
             << record;
         EXPECT_NE(record.find("\nArchitecture: arm64\n"), std::string::npos) << "both records";
         run(asPrinted(lines[1]));
         EXPECT_EQ(readFile(rebuild + ".list"),
                   absl::StrReplaceAll(mirrorSources(mirror), {{"\n ", "\n"}}).substr(1));
       }},
      {"the root of the records' versions and sources is made, and its check finds none that "
       "differs",
       [&] {
         run(asPrinted(lines[2]));
         EXPECT_EQ(run(asPrinted(lines[3])).out, "");
       }},
      {"the rebuild there from git archive, with the records' time, gives every published "
       "SHA-256",
       [&] {
         run(asPrinted(lines[4]));
         run("export SOURCE_DATE_EPOCH=1 CXXFLAGS=-O0 && " + asPrinted(lines[5]));
         std::string ok;
         for (const std::string& file : files) {
           if (file != "SHA256SUMS") ok += file + ": OK\n";
         }
         EXPECT_EQ(run(asPrinted(lines[6])).out, ok);
       }},
      {"the rebuilt file prints the tool's map, and its bill validates",
       [&] {
         expectSameAtRealClock(t, rebuild + "/src/build-static/lithours");
         const std::string bom = t.dir_ + "/lithours.cdx.json";
         run("tar -xzOf " + rebuild + "/src/build-static/" + kArchive +
             " --wildcards '*/lithours.cdx.json' > " + bom);
         expectBom(bom, {"libsqlite3-dev", "libabsl-dev", "libc6-dev", "libstdc++-12-dev"},
                   [&t](const std::string& package) {
                     return versionInRoot(t, package) + "?arch=" + kNativeArch;
                   });
       }},
      {"the check names a package whose version in the root differs from the records'",
       [&] {
         ASSERT_NE(record.find("\n " + instanceInRoot(t, "dpkg") + ",\n"), std::string::npos)
             << record;
         run("sed -i '/^Package: dpkg$/,/^$/s/^Version: .*/Version: 0.0-0/' " + rebuild +
             "/var/lib/dpkg/status");
         const RunResult differs = run(asPrinted(lines[3]), 1);
         EXPECT_NE(differs.out.find("dpkg: the release was built with "), std::string::npos)
             << differs.out;
         EXPECT_NE(differs.out.find(", this root has 0.0-0\n"), std::string::npos) << differs.out;
       }},
      {"a second run of the command gives the same sums",
       [&] { EXPECT_EQ(run(release).out, sums); }},
  });
}

}  // namespace

std::vector<PackageRecipe> rebuildRecipes() {
  return {
      {.name = "RebuildRelease",
       // The guide's lines as it prints them.
       .lines =
           {
               R"sh(for a in /media/usb/lithours-*-linux-*.tar.gz; do tar -xzOf "$a" --wildcards '*/lithours.buildinfo'; done > /tmp/rebuild.buildinfo)sh",
               R"sh(awk '/^Build-Sources:$/ { on = 1; next } /^[^ ]/ { on = 0 } on && !seen[$0]++ { print substr($0, 2) }' /tmp/rebuild.buildinfo > /tmp/rebuild.list)sh",
               R"sh(sudo mmdebstrap --variant=apt --architectures=amd64,arm64 --aptopt='Acquire::Check-Valid-Until "false"' --include="cmake,make,g++,pkg-config,libsqlite3-dev,libabsl-dev,tzdata,dpkg-dev,file,g++-aarch64-linux-gnu,libsqlite3-dev:arm64,libabsl-dev:arm64,$(sed -n 's/^ \([^ ]*\) (= \([^)]*\)),*$/\1=\2/p' /tmp/rebuild.buildinfo | LC_ALL=C sort -u | paste -sd,)" bookworm /tmp/rebuild /tmp/rebuild.list || { sudo rm -rf /tmp/rebuild; false; })sh",
               R"sh(sed -n 's/^ \([^ ]*\) (= \([^)]*\)),*$/\1 \2/p' /tmp/rebuild.buildinfo | LC_ALL=C sort -u > /tmp/rebuild.wanted && sudo chroot /tmp/rebuild dpkg-query -W -f '${binary:Package} ${Version}\n' | LC_ALL=C sort | LC_ALL=C join -a 1 -e none -o 0,1.2,2.2 /tmp/rebuild.wanted - | awk '$2 != $3 { print $1 ": the release was built with " $2 ", this root has " $3; differ = 1 } END { exit differ }')sh",
               R"sh(git archive --prefix=src/ "$(sed -n 's/^Source-Commit: //p' /tmp/rebuild.buildinfo | head -n 1)" | sudo tar -x -C /tmp/rebuild)sh",
               R"sh(sudo env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SOURCE_DATE_EPOCH="$(sed -n 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p' /tmp/rebuild.buildinfo | head -n 1)" LITHOURS_BUILD_SOURCES="$(cat /tmp/rebuild.list)" chroot /tmp/rebuild sh /src/scripts/release-build.sh)sh",
               R"sh(cd /tmp/rebuild/release && sha256sum -c /media/usb/SHA256SUMS)sh",
           },
       .run = rebuildRelease},
  };
}

namespace {

// The guide's root for the rebuild holds the packages that the release's root holds: the
// build's and the cross build's of the scripts' lists, but for the cross build's qemu, which
// the builds do not run; the records' versions of every package follow them.
TEST(RebuildLines, IncludeTheReleasesPackages) {
  const std::string line = rebuildRecipes().at(0).lines.at(2);
  const std::string from = "--include=\"", to = ",$(sed ";
  ASSERT_NE(line.find(from), std::string::npos) << line;
  ASSERT_NE(line.find(to), std::string::npos) << line;
  const size_t begin = line.find(from) + from.size();
  std::vector<std::string> packages = scriptPackages({"build", "cross"});
  std::erase(packages, "qemu-user-static");
  EXPECT_EQ(line.substr(begin, line.find(to) - begin), absl::StrJoin(packages, ","));
}

// The guide's root line, with stand-ins for sudo and mmdebstrap, which makes part of the root
// and fails, then the whole and succeeds: a failed try leaves no root where the next goes, and
// ends non-zero; one that succeeds keeps it, with the records' versions asked for.
class RebuildLine : public ScratchTest {};
TEST_F(RebuildLine, AFailedRootLeavesNothingBehind) {
  const std::string& dir = dir_;
  fs::create_directory(dir + "/bin");
  auto standIn = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir + "/bin/" + name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir + "/bin/" + name, fs::perms(0755));
  };
  standIn("sudo", "exec \"$@\"");
  standIn("mmdebstrap",
          "printf '%s\\n' \"$@\" > \"$STANDIN/args\"; eval \"root=\\${$(($# - 1))}\"; "
          "mkdir -p \"$root/var/lib/dpkg\" && exit \"$(cat \"$STANDIN/status\")\"");
  std::ofstream(dir + "/rebuild.buildinfo")
      << "Installed-Build-Depends:\n cmake (= 3.25.1-1),\n dpkg (= 1.21.22)\n";
  const std::string line =
      absl::StrReplaceAll(rebuildRecipes().at(0).lines.at(2), {{"/tmp/rebuild", dir + "/rebuild"}});
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", line};
  spec.env = {"PATH=" + dir + "/bin:/usr/bin:/bin", "STANDIN=" + dir};
  for (const auto& [status, kept] : {std::pair{"1", false}, std::pair{"0", true}}) {
    SCOPED_TRACE(status);
    std::ofstream(dir + "/status") << status;
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.exitStatus, std::stoi(status)) << r.err;
    EXPECT_EQ(fs::exists(dir + "/rebuild"), kept);
    EXPECT_NE(readFile(dir + "/args")
                  .find(",cmake=3.25.1-1,dpkg=1.21.22\nbookworm\n" + dir + "/rebuild\n"),
              std::string::npos)
        << readFile(dir + "/args");
  }
}

// The release workflow makes the release by the command, and rebuilds it by the guide's lines
// as the recipe runs them, in their order, with the release where the guide has it.
TEST(ReleaseWorkflow, BuildsByTheCommandAndRebuildsByTheGuidesLines) {
  const std::vector<std::string> workflow =
      linesOf(readFile(LITHOURS_SOURCE_DIR "/.github/workflows/release.yml"));
  EXPECT_NE(std::ranges::find(workflow, "        run: scripts/release.sh --out build-release"),
            workflow.end());
  const auto step =
      std::ranges::find(workflow, "      - name: Rebuild by the examiners' guide's lines");
  ASSERT_NE(step, workflow.end());
  ASSERT_EQ(*(step + 1), "        run: |");
  Lines run;
  for (auto line = step + 2; line != workflow.end() && line->starts_with("          "); ++line) {
    run.push_back(line->substr(10));
  }
  EXPECT_EQ(run, rebuildRecipes().at(0).lines);
  const auto download = std::ranges::find(workflow, "          path: /media/usb");
  EXPECT_TRUE(download != workflow.end() && download < step) << "the release on the stick";
}

}  // namespace
