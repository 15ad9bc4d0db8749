/*
 * Runs the shell lines of the package recipes, on the host or inside a Debian root made for the
 * test, and checks what those lines leave behind. inTreeCopy runs a line in a copy of the source
 * tree, and inRoot runs one under chroot in /src, which cleanRoot fills from that same copy, so
 * cleanRoot has to succeed before inRoot is called. The copy and the root lie under the fixture's
 * dir_ and persist between steps, so a later step sees what an earlier one built. The root's apt
 * sources are derived from the host's own lists. Wrong results become GoogleTest failures, while a
 * host that lacks a prerequisite leads to a skip.
 */
#include "package_steps.h"

#include <absl/strings/str_join.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// The shell line that prints how dpkg names the installed instance of a Debian package of
/// arch, the machine's own where it is empty, and its version (instanceHere). Where arm64 is
/// one of dpkg's architectures too, dpkg-query names both instances of libsqlite3-dev.
std::string instanceLine(const std::string& package, const std::string& arch) {
  // awk compares the whole first field with the bare name and with name:arch. For libsqlite3-dev
  // and arm64 it keeps "libsqlite3-dev:arm64" and drops "libsqlite3-dev:amd64". A package that is
  // not installed gives empty output, and tr removes the newline so that the text ends in ")" as
  // versionOf requires.
  return "dpkg-query -W -f='${binary:Package} (= ${Version})\n' " + package +
         " | awk -v a=" + package + " -v b=" + package + ":" +
         (arch.empty() ? "$(dpkg --print-architecture)" : arch) +
         " '$1 == a || $1 == b' | tr -d '\n'";
}

}  // namespace

std::string PackageTest::treeCopy() {
  const std::string copy = dir_ + "/source";
  // The folder's existence alone marks the copy as made, so later calls return the same tree with
  // whatever earlier lines built or changed in it.
  if (fs::exists(copy)) return copy;
  fs::create_directory(copy);
  for (const fs::directory_entry& entry : fs::directory_iterator(LITHOURS_SOURCE_DIR)) {
    std::string name = entry.path().filename();
    // Only top-level entries are tested. The prefix also leaves out names such as build-checks,
    // while a folder deeper in the tree is copied whatever it is called.
    if (name.starts_with("build") || name == "demo" || name == ".git" ||
        fs::exists(entry.path() / "CMakeCache.txt")) {
      continue;  // not the tree's: a build folder holds CMake's cache, whatever its name
    }
    fs::copy(entry.path(), copy + "/" + name, fs::copy_options::recursive);
  }
  return copy;
}

RunResult PackageTest::inTreeCopy(const std::string& line, std::vector<std::string> extraEnv,
                                  std::string cwd) {
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", line};
  spec.env = {hostPath(), "HOME=" + home(), "CXXFLAGS=-Wsign-conversion -Wuseless-cast",
              buildJobsHere()};
  spec.env.insert(spec.env.end(), extraEnv.begin(), extraEnv.end());
  spec.cwd = cwd.empty() ? treeCopy() : cwd;
  spec.timeoutSeconds = 900;
  return runProgram(spec);
}

// With 8 processors and 3 slow tests, 3 run together and each gets (8 + 2) / 3 = 3 jobs. With 2
// processors and 5 tests, 2 run together and the share (2 + 1) / 2 = 1 is raised to 2. The inner
// maximum of 1 keeps the division defined when either argument is 0.
unsigned buildJobs(unsigned processors, unsigned slow) {
  const unsigned together = std::max(1u, std::min(processors, slow));
  return std::max(2u, (processors + together - 1) / together);
}

std::string buildJobsHere() {
  // The processors this process may run on (taskset, a container's cpuset), where the system
  // tells; hardware_concurrency counts those of the machine.
  unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the call fails, the count from hardware_concurrency stands. That may be 0 where it is
  // unknown, which buildJobs accepts.
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // Static, so the recipe list is built just once in the process to be counted.
  static const unsigned slow = static_cast<unsigned>(packageRecipes().size());
  return "CMAKE_BUILD_PARALLEL_LEVEL=" + std::to_string(buildJobs(processors, slow));
}

void runSteps(std::initializer_list<Step> steps) {
  int number = 0;
  for (const Step& step : steps) {
    ++number;
    // The trace lives until the end of this loop pass, so it covers failures raised anywhere
    // inside step.run().
    SCOPED_TRACE("step " + std::to_string(number) + " of " + std::to_string(steps.size()) + ": " +
                 std::string(step.does));
    step.run();
    // An ASSERT inside a step returns only from that step's function, so the recipe has to be
    // stopped here. EXPECT failures do not count as fatal, and the next step still runs after
    // them.
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Lists one level only, by bare name without the folder's path. A folder that does not exist makes
// directory_iterator throw.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    files.insert(e.path().filename());
  }
  return files;
}

void expectLintianClean(const std::string& deb) {
  RunSpec lintian;
  lintian.program = "lintian";
  // --pedantic shows more tags, but --fail-on ties the exit status to errors and warnings, so a
  // pedantic tag by itself does not fail the check.
  lintian.args = {"--pedantic", "--fail-on", "error,warning", deb};
  lintian.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
  lintian.timeoutSeconds = 300;
  const RunResult linted = runProgram(lintian);
  EXPECT_EQ(linted.exitStatus, 0) << linted.out << linted.err;
}

std::string commitSource(PackageTest& t) {
  // The single quotes keep sh from expanding $Format, and the placeholder is written before git
  // add so that the commit contains it. The identity is given by -c, so no git configuration is
  // needed. init and commit are quiet, which leaves the hash from rev-parse as the first line of
  // output.
  const RunResult made = t.inTreeCopy(
      "printf '%s\\n' '$Format:%H$' > packaging/source-commit.txt && "
      "git init -q && git add -A && git -c user.name=Release -c user.email=r@lithours.invalid "
      "commit -qm release && git rev-parse HEAD");
  EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
  const std::string commit = made.out.substr(0, made.out.find('\n'));
  // A SHA-1 commit name is 40 hexadecimal digits; other text on the first line would show up here.
  EXPECT_EQ(commit.size(), 40u) << made.out;
  return commit;
}

std::string instanceHere(PackageTest& t, const std::string& package, const std::string& arch) {
  return inShell(instanceLine(package, arch), t.dir_).out;
}
std::string instanceInRoot(const PackageTest& t, const std::string& package) {
  return inRoot(t, instanceLine(package, "")).out;
}
// In "cmake (= 3.25.1-1)" the separator is found at 5 and the length is 18, so 8 characters from
// position 9 are taken: "3.25.1-1". The empty text that instanceLine gives for a package that is
// not installed yields "".
std::string versionOf(const std::string& instance) {
  const size_t at = instance.find(" (= ");
  return at == std::string::npos || !instance.ends_with(')')
             ? ""
             : instance.substr(at + 4, instance.size() - at - 5);
}
std::string versionHere(PackageTest& t, const std::string& package, const std::string& arch) {
  return versionOf(instanceHere(t, package, arch));
}
std::string versionInRoot(const PackageTest& t, const std::string& package) {
  return versionOf(instanceInRoot(t, package));
}

std::string gccMajor(const std::string& compiler) {
  const RunResult version = inShell(compiler + " -dumpversion", "/");
  // GCC prints either the major version alone or the full one, depending on how it was configured,
  // so the text is cut at the first dot or newline: "12" and "12.2.0" both give "12".
  const std::string major = version.out.substr(0, version.out.find_first_of(".\n"));
  EXPECT_FALSE(major.empty()) << compiler << ": " << version.err;
  return major;
}

std::string hostSuite() {
  for (const std::string& line : linesOf(readFile("/etc/os-release"))) {
    // 17 is the length of "VERSION_CODENAME=".
    if (line.starts_with("VERSION_CODENAME=")) return line.substr(17);
  }
  ADD_FAILURE() << "no VERSION_CODENAME in /etc/os-release";
  return "";
}

std::string crossPackages() {
  return absl::StrJoin(scriptPackages({"cross"}), " ");
}

bool crossPackagesInstalled() {
#ifndef __linux__
  skipTest("the cross build is made on Linux only");
  return false;
#endif
  // bash is called explicitly because common.sh keeps its package lists in arrays, which plain sh
  // does not have. The line runs in the source tree, where the relative path to the script holds.
  const RunResult missing =
      inShell("bash -c '. scripts/common.sh && missing_packages " + crossPackages() + "'",
              LITHOURS_SOURCE_DIR);
  EXPECT_EQ(missing.exitStatus, 0) << missing.err;
  // A lone newline is the output when no package is missing. The exit status is still consulted,
  // so a script that failed after printing just that does not count as installed.
  if (missing.out == "\n") return missing.exitStatus == 0;
  skipTest("the cross packages are not installed here (scripts/test.sh installs them as root): " +
           missing.out);
  return false;
}

// "libc6-dev-arm64-cross" is looked up as the machine's own instance and ends in "?arch=all".
// "libsqlite3-dev" is looked up as its arm64 instance, whose version may differ from the native
// one, and ends in "?arch=arm64".
std::string crossPurlEnd(PackageTest& t, const std::string& package) {
  return package.ends_with("-cross") ? versionHere(t, package) + "?arch=all"
                                     : versionHere(t, package, "arm64") + "?arch=arm64";
}

// Both file forms are reduced to URIs, suites and components and handed to take, which fills each
// of the two results once. The first match wins, so the order of lists matters.
DebianArchive debianArchiveOf(const std::vector<std::pair<std::string, std::string>>& lists,
                              const std::string& suite) {
  DebianArchive found;
  // One source, whichever form it is written in: Debian's where its first suite is suite, or
  // its updates or security updates, and its components hold main (others, as Docker's, may
  // name the suite too).
  auto take = [&](const std::vector<std::string>& uris, const std::vector<std::string>& suites,
                  const std::vector<std::string>& components) {
    if (uris.empty() || suites.empty() ||
        std::ranges::find(components, "main") == components.end()) {
      return;
    }
    const std::string& first = suites[0];
    // For "bookworm", the suites bookworm and bookworm-updates fill main and bookworm-security
    // fills security. Only the first suite of a source is looked at, so "bookworm
    // bookworm-updates" counts as bookworm.
    if (first != suite && first != suite + "-updates" && first != suite + "-security") return;
    std::string& slot = first.ends_with("-security") ? found.security : found.main;
    if (slot.empty()) slot = uris[0];
  };
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
  };
  for (const auto& [name, text] : lists) {
    const fs::path list = name;
    if (list.extension() == ".sources") {
      // deb822: stanzas of fields, a blank line between them; a line that begins with a blank
      // goes on with the field before it.
      std::map<std::string, std::string> fields;
      std::string last;
      auto stanza = [&] {
        const std::vector<std::string> types = words(fields["Types"]);
        // Reading a missing field through the map gives an empty text. A stanza without Types is
        // therefore passed over, and one without Enabled counts as enabled.
        if (std::ranges::find(types, "deb") != types.end() &&
            words(fields["Enabled"]) != std::vector<std::string>{"no"}) {
          take(words(fields["URIs"]), words(fields["Suites"]), words(fields["Components"]));
        }
        fields.clear();
      };
      for (const std::string& line : linesOf(text)) {
        if (line.empty()) {
          // Several blank lines in a row close empty stanzas, which have no Types and so change
          // nothing.
          stanza();
        } else if (line[0] == ' ' || line[0] == '\t') {
          fields[last] += " " + line;
        } else if (line[0] != '#' && line.find(':') != std::string::npos) {
          last = line.substr(0, line.find(':'));
          fields[last] = line.substr(line.find(':') + 1);
        }
      }
      // The last stanza need not be followed by a blank line, so it is closed here.
      stanza();
    } else if (list.extension() == ".list") {
      for (const std::string& line : linesOf(text)) {
        std::vector<std::string> w = words(line.substr(0, line.find('#')));
        if (w.empty() || w[0] != "deb") continue;
        size_t at = 1;
        if (at < w.size() && w[at].starts_with("[")) {
          while (at < w.size() && !w[at].ends_with("]")) ++at;
          ++at;
        }
        // Both a URI and a suite must be present, which also keeps w.begin() + at + 2 from passing
        // the end. A line without components gives an empty list, which take refuses.
        if (at + 1 < w.size()) {
          take({w[at]}, {w[at + 1]}, std::vector<std::string>(w.begin() + at + 2, w.end()));
        }
      }
    }
  }
  if (found.main.empty()) found.main = "http://deb.debian.org/debian";
  if (found.security.empty()) found.security = "http://security.debian.org/debian-security";
  // Callers append "/dists/" or a blank and the suite to these, so each URI is brought to one
  // form, whether it came from a list or from the defaults.
  for (std::string* uri : {&found.main, &found.security}) {
    while (uri->ends_with("/")) uri->pop_back();
  }
  return found;
}

DebianArchive debianArchive() {
  std::vector<std::pair<std::string, std::string>> lists;
  if (fs::is_regular_file("/etc/apt/sources.list")) {
    lists.emplace_back("sources.list", readFile("/etc/apt/sources.list"));
  }
  std::vector<fs::path> more;
  if (fs::is_directory("/etc/apt/sources.list.d")) {
    for (const fs::directory_entry& e : fs::directory_iterator("/etc/apt/sources.list.d")) {
      if (e.is_regular_file()) more.push_back(e.path());
    }
  }
  // directory_iterator gives no fixed order, and the first matching source wins in
  // debianArchiveOf, so without the sort the chosen mirror could vary.
  std::ranges::sort(more);
  for (const fs::path& path : more) lists.emplace_back(path.filename(), readFile(path));
  return debianArchiveOf(lists, hostSuite());
}

std::vector<std::string> rootSources(const DebianArchive& archive, const std::string& suite) {
  return {"deb " + archive.main + " " + suite + " main",
          "deb " + archive.main + " " + suite + "-updates main",
          "deb " + archive.security + " " + suite + "-security main"};
}

bool cleanRoot(PackageTest& t, const std::string& suite) {
  if (!rootCanBeMade(t, suite)) return false;
  RunSpec make;
  make.program = "mmdebstrap";
  make.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  // The package lists that mmdebstrap fetched are kept, so that apt-get update finds them
  // current.
  make.args = {"--variant=apt", "--quiet", "--skip=cleanup/apt/lists", suite, root(t)};
  // mmdebstrap takes the suite, the target folder and then the sources by position, so these must
  // follow root(t) in the arguments.
  for (const std::string& source : rootSources(debianArchive(), suite)) {
    make.args.push_back(source);
  }
  make.timeoutSeconds = 900;
  RunResult made = runProgram(make);
  EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before apt-get runs. Without Assume-Yes, an install line pasted without -y would stop at apt's
  // question, with nobody to answer it.
  std::ofstream(root(t) + "/etc/apt/apt.conf.d/90lithours-test")
      << "APT::Get::Assume-Yes \"true\";\nAPT::Install-Recommends \"false\";\n";
  // This copies the tree as it stands now: files that earlier lines built in the copy come along,
  // and later changes to it do not reach /src.
  fs::copy(t.treeCopy(), root(t) + "/src", fs::copy_options::recursive);
  RunResult update = inRoot(t, "apt-get update -q");
  EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
  return made.exitStatus == 0 && update.exitStatus == 0;
}

// The checks run from cheap to costly: platform, user, program, then a download. The first that
// fails gives the reason for the skip.
bool rootCanBeMade(PackageTest& t, const std::string& suite) {
#ifndef __linux__
  skipTest("a Debian root is made on Linux only");
  return false;
#endif
  if (geteuid() != 0) {
    skipTest("needs root, for mmdebstrap and chroot: the clean Debian root was not made");
    return false;
  }
  RunSpec probe;
  probe.program = "mmdebstrap";
  probe.args = {"--version"};
  probe.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  bool found = false;
  try {
    // runProgram throws when the program cannot be started, which is caught so that an absent
    // mmdebstrap leads to the skip below and not to an error.
    found = runProgram(probe).exitStatus == 0;
  } catch (const std::runtime_error&) {  // not installed: it cannot be started
  }
  if (!found) {
    skipTest("no mmdebstrap here (Debian package mmdebstrap): the clean Debian root was not made");
    return false;
  }
  // The archive that the root is made from, fetched as apt fetches, with the host's apt
  // settings.
  const std::string archive = debianArchive().main;
  RunSpec reach = probe;
  reach.program = "/usr/lib/apt/apt-helper";
  // InRelease is the signed index of a suite, so fetching it shows that the mirror answers and
  // also that it carries this suite.
  reach.args = {"download-file", archive + "/dists/" + suite + "/InRelease", t.dir_ + "/InRelease"};
  if (runProgram(reach).exitStatus != 0) {
    skipTest("Debian's archive (" + archive +
             ") cannot be reached: the clean Debian root was not made");
    return false;
  }
  return true;
}
std::string root(const PackageTest& t) {
  return t.dir_ + "/root";
}

RunResult inRoot(const PackageTest& t, const std::string& line) {
  // The mounts are made in a mount namespace of the run's own, whose mounts are private to it.
  // Where this machine is itself a chroot, whose / is no mount point, unshare cannot make them
  // private: there they are made as they propagate, and taken away when the line ends.
  constexpr const char* kMounted = R"sh(
    mount --rbind /proc "$1/proc" && mount --rbind /dev "$1/dev" || exit 1
    chroot "$1" /bin/sh -c "cd /src && $2"
    status=$?
    umount -R "$1/dev" "$1/proc"
    exit $status
  )sh";
  RunSpec spec;
  spec.program = "/bin/sh";
  // The outer sh receives the root as $1, the line as $2 and the mounting script as $3, and passes
  // the first two on to the script. As positional parameters they are not parsed again by the
  // shells in between, so quotes in the line reach the shell inside the chroot intact. The script
  // saves the line's exit status before unmounting, so the caller gets that status and not
  // umount's.
  spec.args = {"-c",
               "propagation=private; unshare --mount true 2>/dev/null || propagation=unchanged; "
               "exec unshare --mount --propagation \"$propagation\" --fork /bin/sh -c \"$3\" sh "
               "\"$1\" \"$2\"",
               "sh",
               root(t),
               line,
               kMounted};
  spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LC_ALL=C.UTF-8",
              "DEBIAN_FRONTEND=noninteractive", buildJobsHere()};
  spec.timeoutSeconds = 900;
  return runProgram(spec);
}

RunResult pastedInRoot(const PackageTest& t, const std::string& line) {
  RunResult r = inRoot(t, replaced(line, "sudo ", ""));
  // A failure here is not fatal, so the step goes on and runSteps still starts the next one. The
  // result is returned for checks of its output.
  EXPECT_EQ(r.exitStatus, 0) << line << "\n" << r.out << r.err;
  return r;
}

void expectSameAtRealClock(PackageTest& t, const std::string& store,
                           const std::function<RunResult()>& run) {
  RunSpec demo;
  demo.program = LITHOURS_DEMO_STORE;
  demo.args = {store};
  demo.env = {"TZ=UTC"};
  ASSERT_EQ(runProgram(demo).exitStatus, 0);
  RunSpec tool;
  tool.program = LITHOURS_BIN;
  tool.args = {store};
  tool.env = {"TZ=UTC", "HOME=" + t.home()};
  // The reference tool runs before and after run. Equal outputs show that the date did not change
  // what is printed in between; otherwise false asks for another round before anything from run is
  // checked. The store is made once, outside the rounds.
  retryWhileTheDateMoves([&] {
    const RunResult before = runProgram(tool);
    EXPECT_EQ(before.exitStatus, 0) << before.err;
    const RunResult r = run();
    if (runProgram(tool).out != before.out) return false;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, before.out);
    return true;
  });
}

void expectSameAtRealClock(PackageTest& t, const std::string& program,
                           const std::vector<std::string>& launcher) {
  const std::string store = t.freshFolder() + "/knowledgeC.db";
  // The program gets the same store, TZ and HOME as the reference run, so a difference in output
  // comes from the program or its launcher.
  expectSameAtRealClock(t, store, [&] {
    RunSpec spec;
    spec.program = program;
    spec.launcher = launcher;
    spec.args = {store};
    spec.env = {"TZ=UTC", "HOME=" + t.home()};
    return runProgram(spec);
  });
}

std::string expectSameBuildElsewhere(PackageTest& t, const std::string& line,
                                     const std::string& build,
                                     const std::vector<std::string>& made) {
  const std::string again = t.dir_ + "/a-copy-of-the-source-in-a-longer-folder";
  fs::copy(t.treeCopy(), again, fs::copy_options::recursive);
  // The copy includes the first build's folder. Its CMake cache names the old source path, which
  // CMake rejects in another folder, and leftover files would be compared with themselves. The
  // first build must already have been made in treeCopy(), as its files are read below.
  fs::remove_all(again + "/" + build);
  const RunResult rebuilt = t.inTreeCopy(kOtherBuildConditions + line, {}, again);
  EXPECT_EQ(rebuilt.exitStatus, 0) << rebuilt.out << rebuilt.err;
  for (const std::string& file : made) {
    // EXPECT_TRUE on the comparison keeps the contents of whole binaries out of the failure
    // message, which EXPECT_EQ would print.
    EXPECT_TRUE(readFile(again + "/" + build + "/" + file) ==
                readFile(t.treeCopy() + "/" + build + "/" + file))
        << "two builds of " << file << " differ";
  }
  return again;
}

void expectBuilds(PackageTest& t, const std::string& line) {
  const RunResult built = t.inTreeCopy(kFirstBuildConditions + line);
  ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
  // CMake exits with 0 in spite of warnings, so the text of both streams is searched as well.
  EXPECT_EQ((built.out + built.err).find("CMake Warning"), std::string::npos)
      << built.out << built.err;
}

void expectBom(const std::string& path, const std::vector<std::string>& packages,
               const std::function<std::string(const std::string&)>& purlOf) {
  const std::string bom = readFile(path);
  ASSERT_FALSE(bom.empty()) << path;
  for (const std::string& package : packages) {
    // The quotes are part of the searched text, so the purl must match to its end: one with
    // further qualifiers after the arch would not be taken for it.
    const std::string purl = "\"pkg:deb/debian/" + package + "@" + purlOf(package) + "\"";
    EXPECT_NE(bom.find(purl), std::string::npos) << purl << " in " << bom;
  }
  if (!bomValidatorInstalled()) {
    skipTest(
        "CycloneDX's library is not installed in build-checks/ (scripts/test.sh installs it): "
        "the bill of materials was not validated");
    return;
  }
  const RunResult validated = runBomValidator({path});
  EXPECT_EQ(validated.exitStatus, 0) << validated.out << validated.err;
}

void expectNotesCommandsRun(const std::string& notes, const std::string& platform) {
  std::set<std::string> run = {"sha256sum -c lithours-*-" + platform + ".tar.gz.sha256"};
  for (const Recipe& recipe : examiningRecipes()) {
    for (const std::string& line : recipe.lines) {
      run.insert(line);
      // The leading blank limits this to a tool named in mid-line: "TZ=UTC lithours copy/x"
      // becomes "TZ=UTC /media/usb/lithours copy/x". A line that begins with the tool is handled
      // next. Where nothing is replaced, the set absorbs the duplicate.
      run.insert(replaced(line, " lithours copy/", " /media/usb/lithours copy/"));
      if (line.starts_with("lithours ")) run.insert("/media/usb/" + line);
    }
  }
  run.insert("man ./lithours.1");  // the manual page of the stick, which StaticBuild renders
  bool shown = false;
  for (const std::string& line : linesOf(notes)) {
    if (!line.starts_with("    ") || line.starts_with("    (")) continue;
    EXPECT_TRUE(run.contains(line.substr(4)))
        << "README.txt shows a command no recipe runs: " << line;
    shown = true;
  }
  // Without this, notes in which no command line was recognised would pass with nothing compared.
  EXPECT_TRUE(shown) << notes;
}
