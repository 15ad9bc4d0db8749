// The release archive of the one file: a static build of the tool alone, which ldd finds has
// no dynamic section, copied to a folder that stands in for the stick, checked there and
// unpacked, the file run there as the tool is; what the archive holds, its README, its record
// and its bill; and the same archive, byte for byte, from another folder, under another umask,
// zone and locale.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

/// The licence texts that the Debian copyright files in folder name by their paths in
/// /usr/share/common-licenses, by a name that may end a sentence ("LGPL.").
std::set<std::string> licencesNamed(const std::string& folder) {
  std::set<std::string> named;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.path().extension() != ".copyright") continue;
    const std::string text = readFile(e.path());
    const std::string_view prefix = "/usr/share/common-licenses/";
    // Each search starts one character past the last match, so a file that names several licences
    // gives them all.
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
      // The name runs to the first character outside this list. When it ends the text, end is
      // npos, and the length computed below is still so large that substr stops at the end of the
      // text.
      size_t end = text.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+-", at + prefix.size());
      // The dot is among the allowed characters for names such as "LGPL-2.1", so "LGPL-2.1." is
      // cut here with its full stop, and the loop then strips only the dots at the end.
      std::string name = text.substr(at + prefix.size(), end - at - prefix.size());
      while (name.ends_with('.')) name.pop_back();
      // The bare folder path, followed by a space or by a full stop alone, leaves an empty name,
      // which is no licence.
      if (!name.empty()) named.insert(name);
    }
  }
  return named;
}

// Runs the recipe's lines by their position: 0 builds, 1 is ldd, 2 copies to the stick, 3 checks
// and unpacks there. The steps depend on their order, since later ones read the files and the
// variables that earlier ones left.
void staticBuild(PackageTest& t, const Lines& lines) {
#ifndef __linux__
  // GTEST_SKIP returns from this function, so no step below runs on another system.
  GTEST_SKIP() << "static executables are linked on Linux only";
#endif
  const std::string folder = t.treeCopy() + "/build-static/";
  const std::string stick = t.freshFolder();
  const std::string& archive = kArchive;
  // Filled by the steps and read by later ones: the commit is looked for in README.txt and the
  // record, the notes are searched again for glibc's version, and the record is compared with the
  // second build's.
  std::string commit, notes, record;
  // Turns the guide's mount point into the test's folder, so that the documented line itself is
  // run: "cd /media/usb && ..." becomes "cd " and the path of stick.
  auto onStick = [&](const std::string& line) { return replaced(line, "/media/usb", stick); };
  runSteps({
      {"the source is a checkout of one commit, which the archive names",
       [&] {
         commit = commitSource(t);
         // Turns a non-fatal failure inside commitSource into a fatal one here.
         ASSERT_FALSE(testing::Test::HasFailure());
       }},
      {"the one file and its archive build, without a warning of CMake's",
       [&] { expectBuilds(t, lines[0]); }},
      {"the static build builds the tool alone, no test",
       [&] {
         for (const char* program : {"lithours-static", "unit_tests", "static_tests"}) {
           EXPECT_FALSE(fs::exists(folder + program)) << program;
         }
       }},
      {"ldd finds no dynamic section in the file, and ends with 1",
       [&] {
         const RunResult ldd = t.inTreeCopy(lines[1]);
         EXPECT_TRUE(lddSaysStatic(ldd)) << ldd.out << ldd.err;
         EXPECT_EQ(ldd.exitStatus, 1) << "the guide says ldd ends with 1";
       }},
      {"the file names no folder of the build and carries no debug information",
       [&] {
         // The shell expands $PWD, and -F takes the path literally, dots included. With no match
         // grep -c prints 0 but exits with 1, hence the "|| true"; the printed count is what is
         // compared.
         EXPECT_EQ(t.inTreeCopy("strings -a build-static/lithours | grep -cF \"$PWD\" || true").out,
                   "0\n");
         EXPECT_EQ(
             t.inTreeCopy("readelf -S build-static/lithours | grep -c '\\.debug_' || true").out,
             "0\n");
       }},
      {"the archive, copied to the stick, passes its check there and unpacks",
       [&] {
         // The line's closing wildcard, "tar.gz*", brings the .sha256 file along with the archive,
         // and the check needs both.
         const RunResult copied = t.inTreeCopy(onStick(lines[2]));
         ASSERT_EQ(copied.exitStatus, 0) << copied.err;
         const RunResult checked = t.inTreeCopy(onStick(lines[3]));
         ASSERT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
         // This is the whole output: sha256sum prints its one line and tar, run without -v, lists
         // nothing.
         EXPECT_EQ(checked.out, archive + ": OK\n");
       }},
      {"the stick holds what the manual page says the archive holds",
       [&] {
         const GuidePaths paths = manualGuidePaths();
         // Drops the last character of the path that the manual page gives, as "queries/" becomes
         // "queries", to match the folder's name in the listing.
         const std::string queries = paths.queries.at(0).substr(0, paths.queries[0].size() - 1);
         // The sets must be equal, so a file added to the archive fails here until both this list
         // and the manual page's paths agree with it. The archive and its checksum are there from
         // the copying, not from the unpacking.
         EXPECT_EQ(filesIn(stick),
                   (std::set<std::string>{archive, archive + ".sha256", "lithours", "own-days.sh",
                                          "lithours.1", paths.guide.at(0), queries, "LICENSE",
                                          "README.txt", "README.md", "lithours.cdx.json",
                                          "lithours.buildinfo", "licenses"}));
       }},
      {"the file on the stick prints the tool's map",
       [&] { expectSameAtRealClock(t, stick + "/lithours"); }},
      {"the queries, the guide and the README on the stick are the source's",
       [&] {
         for (const char* query :
              {"cells.sql", "contradictions.sql", "overlaps.sql", "silences.sql"}) {
           EXPECT_EQ(readFile(stick + "/queries/" + query),
                     readFile(LITHOURS_SOURCE_DIR "/queries/" + std::string(query)))
               << query;
         }
         EXPECT_EQ(readFile(stick + "/examining.md"),
                   readFile(LITHOURS_SOURCE_DIR "/doc/examining.md"));
         EXPECT_EQ(readFile(stick + "/README.md"), readFile(LITHOURS_SOURCE_DIR "/README.md"));
         EXPECT_EQ(readFile(stick + "/own-days.sh"),
                   readFile(LITHOURS_SOURCE_DIR "/packaging/own-days.sh"));
       }},
      {"each licence text that a copyright file names is on the stick",
       [&] {
         const std::set<std::string> named = licencesNamed(stick + "/licenses");
         // Guards the loop below, which would pass on an empty set, and shows that a name ending a
         // sentence loses its full stop.
         EXPECT_TRUE(named.contains("LGPL")) << "libgcc-N-dev's copyright names LGPL.";
         for (const std::string& license : named) {
           EXPECT_TRUE(fs::exists(stick + "/licenses/" + license)) << license;
         }
         // Each copyright file headed by its package's version, the one the bill names.
         for (const std::string package : {"libsqlite3-dev", "libabsl-dev", "libc6-dev"}) {
           const std::string copyright = readFile(stick + "/licenses/" + package + ".copyright");
           EXPECT_TRUE(copyright.starts_with("The copyright file of the Debian package " + package +
                                             " " + versionHere(t, package) + " (" + kNativeArch +
                                             "), as it installs it in /usr/share/doc/" + package +
                                             "/copyright:\n\n"))
               << package << ": " << copyright.substr(0, 200);
         }
       }},
      {"README.txt names the commit and shows commands that the guide's recipes run",
       [&] {
         notes = readFile(stick + "/README.txt");
         EXPECT_NE(
             notes.find("It was built from the source of lithours " LITHOURS_VERSION " at commit " +
                        commit + ".\n"),
             std::string::npos)
             << notes;
         // Any @ in the text fails, not only one of a placeholder's pair, so the README can't hold
         // one for another purpose.
         EXPECT_EQ(notes.find('@'), std::string::npos) << "a placeholder left";
         expectNotesCommandsRun(notes, "linux-x86_64");
         EXPECT_NE(notes.find("\n    sh /media/usb/own-days.sh America/"), std::string::npos)
             << notes;
         EXPECT_NE(notes.find("(linux-image-amd64 installs it)"), std::string::npos) << notes;
         // The line break is part of the match: rewrapping this paragraph of the README fails the
         // test.
         EXPECT_NE(notes.find("the packages\nqemu-system-x86, cpio"), std::string::npos) << notes;
       }},
      {"the manual page on the stick renders, with its failure texts",
       [&] {
         // The slash in ./lithours.1 makes man read that file instead of searching for an
         // installed page, and cat as the pager sends the text to standard output.
         const RunResult manual = inShell("MANWIDTH=80 MANPAGER=cat man ./lithours.1", stick);
         EXPECT_EQ(manual.exitStatus, 0) << manual.err;
         EXPECT_NE(manual.out.find("\nDIAGNOSTICS\n"), std::string::npos) << manual.out;
       }},
      {"the record names the commit and the versions that dpkg-query gives of what built it",
       [&] {
         record = readFile(stick + "/lithours.buildinfo");
         EXPECT_NE(record.find("\nSource-Commit: " + commit + "\n"), std::string::npos) << record;
         // Follows c++ through its symbolic links to the real program, since dpkg knows the owner
         // of that file; cut keeps what stands before the first colon of "package: path".
         const std::string compiler =
             t.inTreeCopy("dpkg-query -S \"$(readlink -f \"$(command -v c++)\")\" | cut -d: -f1")
                 .out;
         for (const std::string& package :
              {linesOf(compiler).at(0), std::string("binutils"), std::string("cmake"),
               std::string("dpkg-dev"), std::string("libc6-dev"), std::string("libabsl-dev")}) {
           const std::string instance = instanceHere(t, package);
           // Without a version, the search below would look for less than it should and could pass
           // on the name alone.
           EXPECT_FALSE(versionOf(instance).empty()) << package << ": " << instance;
           // The line break and space tie the match to the start of an indented entry, so a longer
           // package name with the same ending doesn't count.
           EXPECT_NE(record.find("\n " + instance), std::string::npos)
               << instance << " in " << record;
         }
         EXPECT_NE(notes.find("source package glibc " + versionHere(t, "libc6-dev")),
                   std::string::npos)
             << notes;
       }},
      {"the bill names the packages linked in, and validates",
       [&] {
         // The function gives what must follow the package's name in the bill: for version 1.2 on
         // amd64, "1.2?arch=amd64".
         expectBom(stick + "/lithours.cdx.json", {"libsqlite3-dev", "libabsl-dev", "libc6-dev"},
                   [&t](const std::string& package) {
                     return versionHere(t, package) + "?arch=" + kNativeArch;
                   });
       }},
      {"another folder, umask, zone and locale, later, build the same archive and record",
       [&] {
         const std::string again = expectSameBuildElsewhere(t, lines[0], "build-static", {archive});
         // Reads the record straight out of the second archive to standard output. The wildcard
         // stands for the archive's top folder, which the recipe's unpacking strips.
         EXPECT_EQ(t.inTreeCopy(
                        "tar -xzOf build-static/" + archive + " --wildcards '*/lithours.buildinfo'",
                        {}, again)
                       .out,
                   record)
             << "two builds of one commit, two records";
       }},
      {"a byte changed in the archive fails the check",
       [&] {
         // Opening for both reading and writing keeps the file's content, where writing alone
         // would empty it; one byte at offset 100 is overwritten. This comes last because it
         // spoils the archive on the stick.
         std::fstream(stick + "/" + archive, std::ios::in | std::ios::out | std::ios::binary)
                 .seekp(100)
             << 'x';
         // The && in the line keeps tar from running once sha256sum has failed.
         EXPECT_NE(t.inTreeCopy(onStick(lines[3])).exitStatus, 0);
       }},
  });
}

}  // namespace

std::vector<PackageRecipe> archiveRecipes() {
  // staticBuild picks these lines by index, so a line added or moved here must be followed there.
  return {
      {.name = "StaticBuild",
       .lines = {"cmake -S . -B build-static -DLITHOURS_STATIC=ON && cmake --build build-static "
                 "--target package",
                 "ldd build-static/lithours",
                 "cp build-static/lithours-*-linux-x86_64.tar.gz* /media/usb/",
                 "cd /media/usb && sha256sum -c lithours-*-linux-x86_64.tar.gz.sha256 && tar -xzf "
                 "lithours-*-linux-x86_64.tar.gz --strip-components=1"},
       .run = staticBuild},
  };
}
