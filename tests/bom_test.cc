// The bill of materials that packaging/bom.cmake writes, from packages whose fields hold any
// text: written by CMake in script mode with the Debian packages' descriptions stood in for,
// read back by CMake's JSON parser, and validated with CycloneDX's library; and the commit that
// it finds a source tree to be, which the bill's notes and the record name.

#include <absl/strings/str_replace.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "fixtures.h"

namespace {

class Bill : public ScratchTest {};

/// The texts a package's fields may hold that JSON must escape or keep as they are: a quote,
/// a backslash, a semicolon (CMake's list separator), a tab, a newline, the control characters
/// U+0001, U+0008, U+000C and U+001F (appended by the test), and non-ASCII letters.
constexpr const char* kAwkwardName = "GNU \"C\" Library\\x;y\tz\nend é";

// Every field of every component comes back as it was given, each package's component is
// named by its purl, the tool's hash is the SHA-256 of the binary, and the bill is valid
// CycloneDX.
TEST_F(Bill, KeepsAnyTextOfAPackageAsItIs) {
  const std::string bill = dir_ + "/lithours.cdx.json";
  std::ofstream(dir_ + "/binary") << "the packed binary";
  // bom_describe stood in for: dpkg-query's fields of two packages, the first with awkward
  // texts in its name, licence and source package.
  // The script, with the test's paths and the awkward name in the place of its @NAMES@.
  constexpr const char* kWrite = R"cmake(include("@SOURCE_DIR@/packaging/bom.cmake")
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY [==[a summary "quoted"; and \ more]==])
set(ENV{SOURCE_DATE_EPOCH} 1780000000)
string(ASCII 1 8 12 31 control)
macro(bom_describe package prefix)
  set(${prefix}_PACKAGE "${package}")
  set(${prefix}_VERSION "2.36-9+deb12u15")
  set(${prefix}_ARCH amd64)
  set(${prefix}_SOURCE glibc)
  set(${prefix}_SOURCE_VERSION "2.36-9+deb12u15")
  set(${prefix}_NAME "${package}")
  set(${prefix}_LICENSE "")
  if(package STREQUAL "libc6-dev")
    set(${prefix}_NAME [==[@AWKWARD_NAME@]==])
    string(APPEND ${prefix}_NAME "${control}")
    set(${prefix}_LICENSE [==[LGPL-2.1-or-later]==])
    set(${prefix}_SOURCE [==[glibc "x"\y;z]==])
  endif()
endmacro()
write_bom("@BILL@" "@DIR@/binary" "libc6-dev;libgcc-12-dev")
# Read back by CMake's own JSON parser, one field to a line, as it holds them.
file(READ "@BILL@" text)
string(JSON name GET "${text}" components 0 name)
string(JSON description GET "${text}" components 0 description)
string(JSON summary GET "${text}" metadata component description)
string(JSON other GET "${text}" components 1 name)
string(JSON ref GET "${text}" dependencies 0 dependsOn 1)
string(REPLACE "${control}" "<U+0001 U+0008 U+000C U+001F>" name "${name}")
foreach(i 0 1)
  string(JSON purl GET "${text}" components ${i} purl)
  string(JSON bom_ref GET "${text}" components ${i} bom-ref)
  if(NOT purl STREQUAL bom_ref)
    message("component ${i}: purl ${purl}, bom-ref ${bom_ref}")
  endif()
endforeach()
string(JSON alg GET "${text}" metadata component hashes 0 alg)
string(JSON content GET "${text}" metadata component hashes 0 content)
file(SHA256 "@DIR@/binary" digest)
if(NOT content STREQUAL digest)
  message("${alg} ${content} is not the SHA-256 of the binary, ${digest}")
endif()
message("${name}|${description}|${summary}|${other}|${ref}|${alg}|")
)cmake";
  std::ofstream(dir_ + "/write.cmake")
      << absl::StrReplaceAll(kWrite, {{"@SOURCE_DIR@", LITHOURS_SOURCE_DIR},
                                      {"@AWKWARD_NAME@", kAwkwardName},
                                      {"@BILL@", bill},
                                      {"@DIR@", dir_}});
  RunSpec cmake;
  cmake.program = LITHOURS_CMAKE;
  cmake.args = {"-P", dir_ + "/write.cmake"};
  cmake.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  const RunResult written = runProgram(cmake);
  ASSERT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_EQ(written.err, std::string(kAwkwardName) + "<U+0001 U+0008 U+000C U+001F>|" +
                             "linked into the binary from the Debian package libc6-dev "
                             "2.36-9+deb12u15 (amd64), built from the source package "
                             "glibc \"x\"\\y;z 2.36-9+deb12u15|"
                             "a summary \"quoted\"; and \\ more|libgcc-12-dev|"
                             "pkg:deb/debian/libgcc-12-dev@2.36-9+deb12u15?arch=amd64|SHA-256|\n");

  if (!bomValidatorInstalled()) {
    GTEST_SKIP() << "CycloneDX's library is not installed in build-checks/ (scripts/test.sh "
                    "installs it): the bill was read back, not validated";
  }
  const RunResult validated = runBomValidator({bill});
  EXPECT_EQ(validated.exitStatus, 0) << validated.out << validated.err << readFile(bill);
}

}  // namespace

namespace {

/// The commit that packaging/bom.cmake's source_commit finds the tree at path to be, and its
/// sentence: "COMMIT|TEXT", by CMake in script mode as the package build runs it, as root
/// where the test runs as root.
std::string sourceCommitOf(const std::string& dir, const std::string& path) {
  std::ofstream(dir + "/commit.cmake") << "include(\"" LITHOURS_SOURCE_DIR
                                          "/packaging/bom.cmake\")\n"
                                          "set(CPACK_PACKAGE_VERSION 1.0.0)\n"
                                          "set(CPACK_LITHOURS_SOURCE_DIR \""
                                       << path
                                       << "\")\n"
                                          "source_commit(commit text)\n"
                                          "message(\"${commit}|${text}\")\n";
  RunSpec cmake;
  cmake.program = LITHOURS_CMAKE;
  cmake.args = {"-P", dir + "/commit.cmake"};
  cmake.env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "GIT_CONFIG_NOSYSTEM=1"};
  const RunResult r = runProgram(cmake);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.err.substr(0, r.err.find('\n'));
}

class SourceCommit : public ScratchTest {
 protected:
  /// Runs a shell line in dir_, with git of a home of the test's own; its output.
  std::string sh(const std::string& line) {
    RunSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", line};
    spec.env = {"PATH=/usr/bin:/bin",
                "HOME=" + dir_,
                "GIT_CONFIG_NOSYSTEM=1",
                "GIT_AUTHOR_NAME=a",
                "GIT_AUTHOR_EMAIL=a@lithours.invalid",
                "GIT_COMMITTER_NAME=a",
                "GIT_COMMITTER_EMAIL=a@lithours.invalid"};
    spec.cwd = dir_;
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.exitStatus, 0) << line << "\n" << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }

  /// Makes dir_/name a repository of one commit that holds the placeholder of
  /// packaging/source-commit.txt as the project's does, and returns the commit.
  std::string repository(const std::string& name) {
    return sh("mkdir -p " + name + "/packaging && cd " + name +
              " && git init -q && printf '%s\\n' '$Format:%H$' > packaging/source-commit.txt && "
              "echo 'packaging/source-commit.txt export-subst' > .gitattributes && "
              "echo ignored > .gitignore && git add -A && git commit -qm one && "
              "git rev-parse HEAD");
  }
};

// A clean checkout names its commit, though it holds a file that git neither tracks nor
// ignores, and whoever owns it; a change to what git tracks names none. A tree that git
// archive made names its commit wherever it lies, inside another project's checkout too; a
// tree that names none, lying there, is not that project's commit.
TEST_F(SourceCommit, IsTheTreesOwn) {
  const std::string commit = repository("clone");
  const std::string at = commit + "|the source of lithours 1.0.0 at commit " + commit;
  EXPECT_EQ(sourceCommitOf(dir_, dir_ + "/clone"), at);
  sh("echo new > clone/untracked.txt");
  EXPECT_EQ(sourceCommitOf(dir_, dir_ + "/clone"), at) << "an untracked file";
  sh("echo changed >> clone/.gitignore");
  EXPECT_EQ(sourceCommitOf(dir_, dir_ + "/clone"), "|a checkout of lithours 1.0.0 at commit " +
                                                       commit +
                                                       ", with changes that were not committed");
  sh("cd clone && git checkout -q .gitignore");

  const std::string outer = repository("outer");
  sh("mkdir outer/exported && git -C clone archive HEAD | tar -x -C outer/exported");
  EXPECT_EQ(sourceCommitOf(dir_, dir_ + "/outer/exported"), at) << "an archive in a checkout";
  sh("mkdir -p outer/plain/packaging && cp outer/packaging/source-commit.txt "
     "outer/plain/packaging/");
  EXPECT_EQ(sourceCommitOf(dir_, dir_ + "/outer/plain"),
            "|a source tree of lithours 1.0.0 that names no commit")
      << "the checkout around it is " << outer;

  if (geteuid() != 0) GTEST_SKIP() << "a checkout that another user owns is tried as root";
  sh("chown -R 65534:65534 clone");
  EXPECT_EQ(sourceCommitOf(dir_, dir_ + "/clone"), at) << "a checkout that another user owns";
}

}  // namespace
