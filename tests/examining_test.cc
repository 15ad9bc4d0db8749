// The examiners' guide's commands, with those of the manual page that it shares, run as an
// examiner pastes them, on a copy of a Mac's store or on stores they describe, and checked for
// what the text beside them says and the output it shows.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "doc_recipe.h"
#include "examiner_copy.h"
#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

// The SQLite shell's queries that the guide shows, as it shows them.
const std::string kNewestQuery =
    R"sh(sqlite3 -readonly -header copy/knowledgeC.db "SELECT datetime(ZENDDATE + 978307200, 'unixepoch') AS utc, datetime(ZENDDATE + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS mac_local, ROUND((ZENDDATE - LEAD(ZENDDATE) OVER (ORDER BY ZENDDATE DESC)) / 86400.0, 1) AS days_after_next FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 AND ZENDDATE >= ZSTARTDATE ORDER BY ZENDDATE DESC LIMIT 3")sh";
const std::string kNewestRowsQuery =
    R"sh(sqlite3 -readonly -header copy/knowledgeC.db "SELECT ZSTREAMNAME AS stream, datetime(MAX(ZENDDATE) + 978307200, 'unixepoch') AS newest_utc, datetime(MAX(ZENDDATE) + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS mac_local, COUNT(*) AS rows FROM ZOBJECT WHERE ZENDDATE >= ZSTARTDATE GROUP BY ZSTREAMNAME ORDER BY MAX(ZENDDATE) DESC")sh";
const std::string kOffsetsQuery =
    R"sh(sqlite3 -readonly -header copy/knowledgeC.db "SELECT ZSECONDSFROMGMT / 3600.0 AS utc_offset, date(MIN(ZSTARTDATE) + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS first, date(MAX(ZENDDATE) + 978307200 + ZSECONDSFROMGMT, 'unixepoch') AS last, COUNT(*) AS intervals FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 GROUP BY ZSECONDSFROMGMT ORDER BY MIN(ZSTARTDATE)")sh";
/// The guide's three queries of queries/, each run on the example copy at its own day.
std::string queryOnTheCopy(const std::string& file) {
  return "TZ=America/Los_Angeles sqlite3 -readonly -header -cmd '.parameter set @day 20190508' "
         "copy/knowledgeC.db < /media/usb/queries/" +
         file;
}
const std::string kCellsQuery =
    queryOnTheCopy("cells.sql") + " | grep -E '^date|^2019-05-07\\|(8|9)\\|'";
const std::string kFaketimeLine =
    R"sh(zone=America/Los_Angeles; if [ "$(head -c 4 "${TZDIR:-/usr/share/zoneinfo}/$zone" 2>/dev/null)" = TZif ]; then TZ=$zone faketime '2019-05-08 23:00:00' lithours copy/knowledgeC.db; else echo "$zone: not in the zone database" >&2; false; fi)sh";
const std::string kFileAgainstRecord =
    R"sh(s=0; for a in /media/usb/lithours-*-linux-*.tar.gz; do n=${a##*/}; h=$(tar -xzOf "/tmp/rebuild/release/$n" --wildcards '*/lithours' | sha256sum | cut -d ' ' -f 1); if tar -xzOf "$a" --wildcards '*/lithours.buildinfo' | grep -q "^ $h [0-9]* lithours$"; then echo "$n: the rebuilt file is the one its record names"; else echo "$n: the rebuilt file differs from the one its record names"; s=1; fi; done; [ $s = 0 ])sh";
const std::string kShmCleanup =
    R"sh(for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do if [ -e "$f" ] && [ -d /proc/self ] && [ ! -d "/proc/${f##*_}" ]; then rm -f "$f"; fi; done)sh";

/// line, a query of the SQLite shell on copy/knowledgeC.db, run on the copy in each form,
/// read-only, as a user for whom permission bits hold, by the name that the guide's table of
/// forms gives the tool: it reads every row that the form holds, as the same query on a
/// writable twin of those rows prints, and changes no byte of the copy.
void onEveryForm(const DocumentTest& t, const std::string& line) {
  for (const CopyForm& form : kEveryForm) {
    SCOPED_TRACE(form);
    const std::string work = t.freshFolder();
    std::optional<FormCopy> copy = copyInForm(t, work, form);
    if (!copy) return;
    if (form.keepsWal && !form.keepsShm) readOwnCopy(*copy, work);
    // The twin is read by the copy's user, with the same clock.
    const RunResult expected =
        runProgram(pasted(copy->shell, replaced(line, "copy/knowledgeC.db", copy->twin)));
    ASSERT_EQ(expected.exitStatus, 0) << expected.err;
    const RunResult r =
        runOnCopy(copy->shell, replaced(line, "copy/knowledgeC.db", readName(form)));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, expected.out);
  }
}

/// A recipe whose one command, run on the examiner's read-only copy, must print the output that
/// the guide shows after it; the queries are those of a stick that a folder stands in for.
void printsOnCopy(DocumentTest& t, const Lines& lines) {
  const std::string work = t.freshFolder();
  std::optional<RunSpec> shell = examinerCopy(t, work, t.pasteEnv());
  if (!shell) return;
  const std::string line = replaced(lines[0], "/media/usb", stick(t));
  RunResult r = runOnCopy(*shell, line);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, t.shown_);
  onEveryForm(t, line);
}

void newestDayOfShapedStores(DocumentTest& t, const std::string& query, bool streams);

// The newest lit intervals of the example copy, whose output the guide shows; then of a copy
// that also holds a row dated in 2030, which comes first, thousands of days after the next, a
// row whose end comes before its start, newer than all, which is left out, and a dark row and
// another stream's row, newer still, which are no lit intervals.
void newestIntervalQuery(DocumentTest& t, const Lines& lines) {
  printsOnCopy(t, lines);
  newestDayOfShapedStores(t, lines[0], /*streams=*/false);
  const std::string folder = t.freshFolder();
  fs::create_directory(folder + "/copy");
  constexpr int pdt = -7 * 3600;
  makeStore(folder + "/copy/knowledgeC.db",
            {
                "ALTER TABLE ZOBJECT ADD COLUMN ZSECONDSFROMGMT INTEGER",
                macRow("/display/isBacklit", 1, "2019-05-08 09:10:00", 2550, pdt),
                macRow("/display/isBacklit", 1, "2019-05-08 20:30:00", 2700, pdt),
                macRow("/display/isBacklit", 1, "2030-01-01 10:00:00", 600, pdt),
                macRow("/display/isBacklit", 1, "2031-01-01 10:00:00", -600, pdt),
                macRow("/display/isBacklit", 0, "2032-01-01 10:00:00", 600, pdt),
                macRow("/app/inFocus", 1, "2033-01-01 10:00:00", 600, pdt),
            });
  const RunResult r = t.paste(lines[0], folder);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "utc|mac_local|days_after_next\n"
            "2030-01-01 17:10:00|2030-01-01 10:10:00|3890.5\n"
            "2019-05-09 04:15:00|2019-05-08 21:15:00|0.5\n"
            "2019-05-08 16:52:30|2019-05-08 09:52:30|\n");
}

/// Whether program, found in PATH, is statically linked, as Debian 13's qemu-user is.
bool staticHere(const std::string& program, const std::string& cwd) {
  return saysStatic(inShell("file -L \"$(command -v " + program + ")\"", cwd).out);
}

/// A copy of stores shaped as the rule for the copy's day must read them: one as the store that
/// macOS 10.14 wrote, whose newest lit interval comes 158 days after the one before and which
/// other streams confirm, their newest rows ending in the same minutes; one whose newest lit
/// row lies alone in 2030, a long way after every other stream's. Both query lines print, on
/// each, what its rows say, written here from them.
void newestDayOfShapedStores(DocumentTest& t, const std::string& query, bool streams) {
  constexpr int pst = -8 * 3600, pdt = -7 * 3600;
  const std::vector<std::string> confirmed = {
      "ALTER TABLE ZOBJECT ADD COLUMN ZSECONDSFROMGMT INTEGER",
      macRow("/display/isBacklit", 1, "2018-11-30 10:00:00", 600, pst),
      macRow("/display/isBacklit", 1, "2018-11-30 14:00:00", 600, pst),
      macRow("/display/isBacklit", 1, "2018-12-01 06:00:00", 600, pst),
      macRow("/display/isBacklit", 1, "2018-12-01 06:17:00", 600, pst),
      macRow("/display/isBacklit", 1, "2019-05-08 06:44:28", 600, pdt),
      macRow("/display/isBacklit", 0, "2019-05-08 06:54:28", 152, pdt),
      macRow("/app/usage", 1, "2019-05-08 06:50:00", 450, pdt),
      macRow("/app/inFocus", 1, "2019-05-08 06:57:00", 28, pdt),
      macRow("/safari/history", 1, "2019-05-08 06:57:20", 0, pdt),
  };
  std::vector<std::string> alone = confirmed;
  alone.push_back(macRow("/display/isBacklit", 1, "2030-01-01 10:00:00", 600, pst));
  struct Shape {
    const char* what;
    std::vector<std::string> rows;
    std::string newest, streams;
  };
  const Shape shapes[] = {
      {"a newest lit interval 158 days after the next, which the other streams confirm", confirmed,
       "utc|mac_local|days_after_next\n"
       "2019-05-08 13:54:28|2019-05-08 06:54:28|158.0\n"
       "2018-12-01 14:27:00|2018-12-01 06:27:00|0.0\n"
       "2018-12-01 14:10:00|2018-12-01 06:10:00|0.7\n",
       "stream|newest_utc|mac_local|rows\n"
       "/app/usage|2019-05-08 13:57:30|2019-05-08 06:57:30|1\n"
       "/app/inFocus|2019-05-08 13:57:28|2019-05-08 06:57:28|1\n"
       "/safari/history|2019-05-08 13:57:20|2019-05-08 06:57:20|1\n"
       "/display/isBacklit|2019-05-08 13:57:00|2019-05-08 06:57:00|6\n"},
      {"a lit row alone in the future", alone,
       "utc|mac_local|days_after_next\n"
       "2030-01-01 18:10:00|2030-01-01 10:10:00|3891.2\n"
       "2019-05-08 13:54:28|2019-05-08 06:54:28|158.0\n"
       "2018-12-01 14:27:00|2018-12-01 06:27:00|0.0\n",
       "stream|newest_utc|mac_local|rows\n"
       "/display/isBacklit|2030-01-01 18:10:00|2030-01-01 10:10:00|7\n"
       "/app/usage|2019-05-08 13:57:30|2019-05-08 06:57:30|1\n"
       "/app/inFocus|2019-05-08 13:57:28|2019-05-08 06:57:28|1\n"
       "/safari/history|2019-05-08 13:57:20|2019-05-08 06:57:20|1\n"},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const std::string folder = t.freshFolder();
    fs::create_directory(folder + "/copy");
    makeStore(folder + "/copy/knowledgeC.db", shape.rows);
    const RunResult r = t.paste(query, folder);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, streams ? shape.streams : shape.newest);
  }
}

void newestRowsQuery(DocumentTest& t, const Lines& lines) {
  printsOnCopy(t, lines);
  newestDayOfShapedStores(t, lines[0], /*streams=*/true);
}

/// Runs a recipe's one command with no clock pinned on the examiner's read-only copy, which
/// must print what the tool prints at the example night: the days from 9 April to 8 May, and
/// on the last, the lit intervals at 09:10-09:52:30 and 20:30-21:15, Pacific time. Where file
/// is given, the command runs it from a stick that a folder of the test's stands in for, by
/// own-days.sh and its qemu; where that qemu is statically linked, as Debian 13's and
/// qemu-user-static's are, libfaketime does not reach it, and the script must say so and end
/// with 1. With a zone the machine lacks, the command ends with 1 and prints no map.
void printsTheCopysOwnDays(DocumentTest& t, const Lines& lines, const OneFile* file) {
  std::string line = lines[0];
  bool reached = true;
  const std::string unreached =
      "own-days.sh: the map does not end on 2019-05-08: the clock was not set (libfaketime "
      "reaches only a dynamically linked " +
      (file != nullptr ? file->qemu : "") + ", Debian 12's)\n";
  if (file != nullptr) {
    if (file->path.empty()) GTEST_SKIP() << file->why;
    // Where the examiner's shell looks for it, after the tool's folder.
    if (!fs::exists("/usr/bin/" + file->qemu) && !fs::exists("/bin/" + file->qemu)) {
      GTEST_SKIP() << "no " << file->qemu << " (Debian package qemu-user) here: the one file "
                   << "was not run";
    }
    reached = !staticHere(file->qemu, t.dir_);
    line = replaced(line, "/media/usb", stickWith(t, *file));
  }
  const std::string work = t.freshFolder();
  // No clock pinned: faketime sets it.
  std::optional<RunSpec> shell =
      examinerCopy(t, work,
                   {"PATH=" + t.dir_ + "/bin:/usr/bin:/bin", "HOME=" + t.home(),
                    "ASAN_OPTIONS=verify_asan_link_order=0"});
  if (!shell) return;
  const RunResult expected = ownDays(work + "/writable/knowledgeC.db", t.home());
  expectTheExampleDay(expected.out);
  if (testing::Test::HasFailure()) return;

  // faketime makes a pair of files named for its own pid, and stops at once where a process
  // of that pid, ended, left one behind: another try is another pid. Each run finds the
  // copy's folder read-only, and runOnCopy leaves it writable again.
  auto run = [&](const std::string& command) {
    RunResult r;
    for (int attempt = 0; attempt < 10; ++attempt) {
      chmod((work + "/copy").c_str(), 0555);
      r = runOnCopy(*shell, command);
      if (r.err.find(": File exists") == std::string::npos) break;
    }
    return r;
  };
  RunResult r = run(line);
  if (reached) {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, expected.out);
  } else {
    EXPECT_EQ(r.err, unreached);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
  }
  // qemu-user-static's qemu, in the place of the dynamic one, is out of libfaketime's reach.
  if (file != nullptr && reached && fs::exists("/usr/bin/" + file->qemu + "-static")) {
    fs::create_symlink("/usr/bin/" + file->qemu + "-static", t.dir_ + "/bin/" + file->qemu);
    r = run(line);
    fs::remove(t.dir_ + "/bin/" + file->qemu);
    EXPECT_EQ(r.err, unreached);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
  }
  r = run(replaced(line, "America/Los_Angeles", "America/Los_Angles"));
  EXPECT_NE(r.err.find("America/Los_Angles"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
}

// faketime sets the clock itself, for the tool and, through qemu's user-mode emulator, for
// the one file of each machine, which it cannot reach alone.
void faketime(DocumentTest& t, const Lines& lines) {
  printsTheCopysOwnDays(t, lines, nullptr);
}
void faketimeOneFile(DocumentTest& t, const Lines& lines) {
  const OneFile file = staticFile();
  printsTheCopysOwnDays(t, lines, &file);
}
void faketimeArm64File(DocumentTest& t, const Lines& lines) {
  const OneFile file = arm64File();
  printsTheCopysOwnDays(t, lines, &file);
}

/// Runs a recipe's one command on the copy in each of forms, which must read it whole, as the
/// guide's table of forms says, with no byte of its files changed. Where mine, the command
/// reads the examiner's own copy of the copy's files in the folder mine, which may be
/// written, and leaves there the -shm file that SQLite makes.
void readsWhole(DocumentTest& t, const Lines& lines, std::initializer_list<CopyForm> forms,
                bool mine = false) {
  for (const CopyForm& form : forms) {
    SCOPED_TRACE(form);
    const std::string work = t.freshFolder();
    std::optional<FormCopy> copy = copyInForm(t, work, form);
    if (!copy) return;
    if (mine) {
      readOwnCopy(*copy, work);
      if (testing::Test::HasFailure()) return;
    }
    const RunResult r = runOnCopy(copy->shell, lines[0]);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, copy->everyRow);
    if (mine) {
      for (const char* suffix : {"", "-wal"}) {
        EXPECT_EQ(readFile(work + "/mine/knowledgeC.db" + suffix),
                  readFile(work + "/copy/knowledgeC.db" + suffix))
            << suffix;
      }
      EXPECT_TRUE(fs::exists(work + "/mine/knowledgeC.db-shm"));
    }
  }
}

void readsAllThreeOrARollbackStore(DocumentTest& t, const Lines& lines) {
  readsWhole(t, lines, {kAllThree, kRollback});
}
void readsTheStoreAloneImmutable(DocumentTest& t, const Lines& lines) {
  readsWhole(t, lines, {kStoreAlone, kStoreAndShm});
}
void readsTheStoreAndItsWalInACopyOfOnesOwn(DocumentTest& t, const Lines& lines) {
  readsWhole(t, lines, {kStoreAndWal}, /*mine=*/true);
}

/// Runs a recipe's line in a folder of the examiner's own that holds the read-only copy in
/// each of forms, which must boot a machine whose clock starts at the example night and print
/// what the dynamic build prints at that time of every row the copy holds, with no byte of the
/// copy changed: the one file of file, from a stick that a folder of the test's stands in for,
/// on the kernel of machine, which an arm64 line finds as vmlinuz-arm64 in the folder. The
/// forms take the ways in turn: pasted, saved as a script that sh runs and, where this process
/// is root, as root after sudo -i; and, where faults, the first form takes each fault that the
/// guide's table names: status non-zero, the line that names it, and no map.
void printsTheCopysOwnDaysInAMachine(DocumentTest& t, const Lines& lines, const OneFile& file,
                                     const Machine& machine, std::span<const CopyForm> forms,
                                     bool faults = false) {
  if (file.path.empty()) GTEST_SKIP() << file.why;
  if (machine.kernel.empty()) GTEST_SKIP() << machine.why;
  for (const std::string& program : {machine.qemu, std::string("cpio")}) {
    const RunResult found = inShell(program + " --version", t.dir_);
    if (found.exitStatus != 0) {
      GTEST_SKIP() << missingPrograms(found.err) << "the machine was not booted";
    }
  }
  const std::string line = replaced(lines.back(), "/media/usb", stickWith(t, file));
  for (const CopyForm& form : forms) {
    SCOPED_TRACE(form);
    const std::string work = t.freshFolder();
    // No clock pinned: the machine's is the script's own.
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + t.home(), "TZ=UTC",
                                          "LC_ALL=C"};
    std::optional<FormCopy> copy = copyInForm(t, work, form, env);
    if (!copy) return;
    // The folder is the examiner's own.
    if (geteuid() == 0 && chown(work.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
    // A kernel of the build's folder, which the shell's user may not reach, is the folder's.
    if (machine.kernel != "/vmlinuz") {
      fs::copy_file(machine.kernel, work + "/vmlinuz-arm64");
      chmod((work + "/vmlinuz-arm64").c_str(), 0644);
    }
    if (form.keepsWal && form.keepsShm) expectTheExampleDay(copy->everyRow);
    if (testing::Test::HasFailure()) return;
    // A boot takes seconds where the machine has processors to spare, more beside other tests.
    copy->shell.timeoutSeconds = 300;
    // Each form in a way of its own, so that every way boots once: pasted, saved as a script
    // that sh runs, and as root after sudo -i where this process is root.
    const size_t index = static_cast<size_t>(&form - &forms[0]);
    std::vector<std::pair<std::string, RunSpec>> ways = {{"pasted", pasted(copy->shell, line)}};
    if (index == 1 || forms.size() == 1) {
      std::ofstream(work + "/lines.sh") << line << "\n";
      ways = {{"saved as a script, run by sh", pasted(copy->shell, "sh lines.sh")}};
    } else if (index == 2 && geteuid() == 0) {
      RunSpec root = pasted(copy->shell, line);
      root.launcher.clear();
      root.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LOGNAME=root",
                  "SHELL=/bin/bash"};
      ways = {{"as root, after sudo -i", root}};
    }
    for (const auto& [way, spec] : ways) {
      SCOPED_TRACE(way);
      const std::map<std::string, std::string> before = copyBytes(work);
      chmod((work + "/copy").c_str(), 0555);
      const RunResult r = runProgram(spec);
      EXPECT_EQ(copyBytes(work), before);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.out, copy->everyRow);
    }
    if (!faults || &form != &forms[0]) continue;
    // Stores that are none, or hold no table of the tool's, in folders of the examiner's.
    for (const char* folder : {"/text", "/other"}) fs::create_directory(work + folder);
    std::ofstream(work + "/text/knowledgeC.db") << "not a store\n";
    runSql(work + "/other/knowledgeC.db", "CREATE TABLE ZOTHER (Z_PK INTEGER PRIMARY KEY)");
    for (const char* folder : {"/text", "/other"}) {
      chmod((work + folder).c_str(), 0755);
      chmod((work + folder + "/knowledgeC.db").c_str(), 0644);
    }
    struct Fault {
      const char* what;
      std::string line;
      int status;
      std::string said;
    };
    const Fault cases[] = {
        {"a zone this machine lacks", replaced(line, "America/Los_Angeles", "US/Pacifc"), 1,
         "own-days.sh: no zone US/Pacifc in /usr/share/zoneinfo: Debian's tzdata"},
        {"no zone given", replaced(line, " America/Los_Angeles", ""), 2, "usage: "},
        {"no time given", replaced(line, " '2019-05-08 23:00:00'", ""), 2, "usage: "},
        {"memory too small", "MACHINE_MB=60 " + line, 1, "too little memory, 60 MB"},
        {"a copy that is not a store", replaced(line, " copy/", " text/"), 1,
         " file is not a database (26)\n"},
        {"a store without the table", replaced(line, " copy/", " other/"), 1,
         "no such table: ZOBJECT"},
    };
    for (const Fault& fault : cases) {
      SCOPED_TRACE(fault.what);
      chmod((work + "/copy").c_str(), 0555);
      const RunResult r = runOnCopy(copy->shell, fault.line);
      EXPECT_EQ(r.exitStatus, fault.status);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(fault.said), std::string::npos) << r.err;
    }
  }
}

// A machine of the file's own, whose clock starts at the copy's day, on Debian 12 and 13
// alike: the x86-64 file on every form of copy, and with each fault; the arm64 file on the copy
// of three files.
void machineOneFile(DocumentTest& t, const Lines& lines) {
  printsTheCopysOwnDaysInAMachine(t, lines, staticFile(), x86Machine(), kEveryForm,
                                  /*faults=*/true);
}
void machineArm64File(DocumentTest& t, const Lines& lines) {
  const CopyForm forms[] = {kAllThree};
  printsTheCopysOwnDaysInAMachine(t, lines, arm64File(), arm64Machine(), forms);
}

// The line that takes Debian's arm64 kernel out of its package, with stand-ins for apt, which
// name the kernel's package and download one that dpkg-deb makes here: the kernel alone is
// left, as vmlinuz-arm64, and the package is gone; where the download fails, the line fails.
void arm64Kernel(DocumentTest& t, const Lines& lines) {
  const std::string bin = t.freshFolder(), work = t.freshFolder(), made = t.freshFolder();
  fs::create_directories(made + "/p/DEBIAN");
  fs::create_directories(made + "/p/boot");
  std::ofstream(made + "/p/DEBIAN/control")
      << "Package: linux-image-6.1.0-99-arm64\nVersion: 6.1.999-1\nArchitecture: arm64\n"
         "Maintainer: x <x@x.invalid>\nDescription: a kernel\n";
  std::ofstream(made + "/p/boot/vmlinuz-6.1.0-99-arm64") << "the kernel\n";
  std::ofstream(made + "/p/boot/config-6.1.0-99-arm64") << "a config\n";
  const RunResult built = inShell(
      "dpkg-deb --root-owner-group -b p linux-image-6.1.0-99-arm64_6.1.999-1_arm64.deb", made);
  if (built.exitStatus != 0) GTEST_SKIP() << missingPrograms(built.err) << built.err;
  auto standIn = [&](const std::string& name, const std::string& body) {
    std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body << "\n";
    chmod((bin + "/" + name).c_str(), 0755);
  };
  standIn("apt-cache",
          "echo linux-image-arm64:arm64; echo '  Depends: linux-image-6.1.0-99-arm64:arm64'");
  standIn("apt-get", "[ \"$*\" = 'download linux-image-6.1.0-99-arm64:arm64' ] && cp " + made +
                         "/linux-image-6.1.0-99-arm64_6.1.999-1_arm64.deb .");
  RunSpec shell;
  shell.env = {"PATH=" + bin + ":/usr/bin:/bin", "HOME=" + t.home()};
  shell.cwd = work;
  RunResult r = runProgram(pasted(shell, lines[0]));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(work + "/vmlinuz-arm64"), "the kernel\n");
  std::set<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(work)) {
    left.insert(e.path().filename());
  }
  EXPECT_EQ(left, std::set<std::string>{"vmlinuz-arm64"});
  standIn("apt-get", "echo 'E: Unable to locate package' >&2; exit 100");
  fs::remove(work + "/vmlinuz-arm64");
  r = runProgram(pasted(shell, lines[0]));
  EXPECT_EQ(r.exitStatus, 100);
  EXPECT_FALSE(fs::exists(work + "/vmlinuz-arm64"));
}

// Which form a copy is in, by its files and its header's journal bytes: the example copy's,
// which the guide shows, then those of the store alone and of a store in rollback mode.
void copyForm(DocumentTest& t, const Lines& lines) {
  for (const auto& [form, shown] :
       {std::pair{kAllThree, t.shown_},
        std::pair{kStoreAlone, std::string("knowledgeC.db\n   2   2\n")},
        std::pair{kRollback, std::string("knowledgeC.db\n   1   1\n")}}) {
    SCOPED_TRACE(form);
    const std::string work = t.freshFolder();
    std::optional<FormCopy> copy = copyInForm(t, work, form);
    if (!copy) return;
    const RunResult r = runOnCopy(copy->shell, lines[0]);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, shown);
  }
}

// A copy whose WAL holds rows, made read-only and read by a user other than root: every
// row is read, as a plain path on a writable copy reads them, and no byte changes, as the
// sums taken before say after.
void readOnlyCopy(DocumentTest& t, const Lines& lines) {
  const std::string work = t.freshFolder();
  const CopyRows rows = {.inStore = {litRow(kPinnedNow - 86400, kPinnedNow - 82800)},
                         .inWal = {litRow(kPinnedNow - 7200, kPinnedNow - 3600)}};
  // Writable, for the guide's own line makes it read-only.
  std::optional<RunSpec> shell = examinerCopy(t, work, t.pasteEnv(), &rows, /*readOnly=*/false);
  if (!shell) return;
  fs::create_directory(work + "/immutable");
  makeWalCopy(work + "/immutable", rows.inStore, rows.inWal);
  const RunResult everyRow = t.direct({work + "/writable/knowledgeC.db"});
  const RunResult storeOnly = t.direct({"file:" + work + "/immutable/knowledgeC.db?immutable=1"});
  ASSERT_NE(everyRow.out, storeOnly.out) << "the WAL's rows show in the map";
  // The sums go beside the copy, in the examiner's folder.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
  }
  const std::map<std::string, std::string> before = copyBytes(work);
  std::vector<RunResult> results;
  for (const std::string& line : lines) results.push_back(runProgram(pasted(*shell, line)));
  chmod((work + "/copy").c_str(), 0755);
  for (const RunResult& r : results) EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(results[2].err, "");
  EXPECT_EQ(results[2].out, everyRow.out);
  EXPECT_EQ(results[3].out, t.shown_);
  EXPECT_EQ(copyBytes(work), before);
  // The check fails once a byte of the copy has changed.
  const std::string store = work + "/copy/knowledgeC.db";
  chmod(store.c_str(), 0644);
  std::fstream(store, std::ios::in | std::ios::out | std::ios::binary).seekp(100) << 'x';
  EXPECT_NE(runProgram(pasted(*shell, lines[3])).exitStatus, 0);
}

// The SQLite shell on the store file of the example copy, copied alone into a folder that
// may be written: it reads the rows and leaves an empty -wal file and a -shm file, and the
// store keeps its bytes; in a folder that may not be written it fails.
void shellOnAStoreAlone(DocumentTest& t, const Lines& lines) {
  const std::string work = t.freshFolder();
  std::optional<RunSpec> shell = examinerCopy(t, work, t.pasteEnv());
  if (!shell) return;
  const std::string alone = work + "/alone";
  fs::create_directory(alone);
  fs::copy_file(work + "/copy/knowledgeC.db", alone + "/knowledgeC.db");
  chmod((alone + "/knowledgeC.db").c_str(), 0644);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(alone.c_str(), 65534, 65534), 0);
  }
  const std::string bytes = readFile(alone + "/knowledgeC.db");
  RunResult r = runProgram(pasted(*shell, lines[0]));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, t.shown_);
  EXPECT_EQ(readFile(alone + "/knowledgeC.db"), bytes);
  EXPECT_TRUE(fs::exists(alone + "/knowledgeC.db-wal"));
  EXPECT_EQ(fs::file_size(alone + "/knowledgeC.db-wal"), 0u);
  EXPECT_TRUE(fs::exists(alone + "/knowledgeC.db-shm"));

  fs::remove(alone + "/knowledgeC.db-wal");
  fs::remove(alone + "/knowledgeC.db-shm");
  chmod(alone.c_str(), 0555);
  r = runProgram(pasted(*shell, lines[0].substr(0, lines[0].find(" && "))));
  chmod(alone.c_str(), 0755);
  EXPECT_NE(r.exitStatus, 0);
  EXPECT_NE(r.err.find("attempt to write a readonly database (8)"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(alone + "/knowledgeC.db"), bytes);
}

// A placeholder: a folder of the test's, holding the link as macOS makes it, stands in
// for the mounted volume.
void zoneLink(DocumentTest& t, const Lines& lines) {
  const std::string volume = t.freshFolder();
  const std::string target = "/var/db/timezone/zoneinfo/America/Los_Angeles";
  fs::create_directories(volume + "/private/etc");
  fs::create_symlink(target, volume + "/private/etc/localtime");
  std::string line = lines[0];
  line.replace(line.find("/mnt/mac"), 8, volume);
  RunResult r = t.paste(line, t.dir_);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, t.shown_);
}

// libfaketime's pairs in a folder that stands in for /dev/shm: those of a process that is
// not running go, those of this one stay.
void staleFaketimeFiles(DocumentTest& t, const Lines& lines) {
  if (!fs::exists("/proc/self")) {
    GTEST_SKIP() << "no /proc here (Linux's), by which the loop tells the running processes";
  }
  const std::string shm = t.freshFolder();
  // Pids are below pid_max: that number itself is never a running process's.
  const std::string ended = linesOf(readFile("/proc/sys/kernel/pid_max")).at(0);
  const std::string running = std::to_string(getpid());
  ASSERT_FALSE(fs::exists("/proc/" + ended));
  for (const std::string& pid : {ended, running}) {
    std::ofstream(shm + "/faketime_shm_" + pid) << "x";
    std::ofstream(shm + "/sem.faketime_sem_" + pid) << "x";
  }
  std::ofstream(shm + "/other_" + ended) << "x";
  RunResult r = t.paste(replaced(lines[0], "/dev/shm", shm), t.dir_);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::set<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(shm)) {
    left.insert(e.path().filename());
  }
  EXPECT_EQ(left, (std::set<std::string>{"faketime_shm_" + running, "sem.faketime_sem_" + running,
                                         "other_" + ended}));
}

// The check of a zone's name, as printed, for a name of the zone database, and, as an
// examiner may mistype them, a misspelt one and a folder's; with TZDIR, in the folder it
// names. The tool's map is the UTC one in the zones it finds missing, and not in the
// other.
void zoneNameCheck(DocumentTest& t, const Lines& lines) {
  RunResult r = t.paste(lines[0], t.dir_);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, t.shown_);
  auto mapIn = [&t](const std::string& zone, const std::string& zoneDir = "") {
    RunSpec spec;
    spec.args = {t.store()};
    spec.env = pinnedEnv(kPinnedNow, zone, t.home());
    if (!zoneDir.empty()) spec.env.push_back("TZDIR=" + zoneDir);
    return runProgram(spec).out;
  };
  EXPECT_NE(mapIn("America/Los_Angeles"), t.report_.out);
  const std::string own = t.freshFolder();
  fs::create_directory(own + "/Pacific");
  fs::copy_file("/usr/share/zoneinfo/Pacific/Kiritimati", own + "/Pacific/Kiritimati");
  for (const auto& [zone, zoneDir, found] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"America/Los_Angles", "", false},
           {"America", "", false},
           {"Pacific/Kiritimati", own, true},
           {"America/Los_Angeles", own, false},
       }) {
    std::string line = replaced(lines[0], "America/Los_Angeles", zone);
    if (!zoneDir.empty()) line = "export TZDIR=" + zoneDir + "; " + line;
    r = t.paste(line, t.dir_);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, zone + (found ? ": in the zone database\n"
                                   : ": not in the zone database, so the map is in UTC\n"))
        << zone << " " << zoneDir;
    EXPECT_EQ(mapIn(zone, zoneDir) == t.report_.out, !found) << zone << " " << zoneDir;
  }
}

// The examiner's own zone files, copied to a stick that a folder of the test's stands in
// for, as files where the zone database has links: both lines show the Pacific map, and
// a zone the folder lacks is UTC.
void ownZoneFiles(DocumentTest& t, const Lines& lines) {
  const std::string stick = t.freshFolder(), work = t.freshFolder();
  toolCopyIn(stick);
  const RunResult copied = t.paste(replaced(lines[0], "/media/usb", stick), t.dir_);
  ASSERT_EQ(copied.exitStatus, 0) << copied.err;
  size_t links = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(stick + "/zoneinfo")) {
    links += e.is_symlink();
  }
  EXPECT_EQ(links, 0u) << "a link on the stick";
  // Each link of the machine's zone database is a file on the stick, its target's bytes: the
  // names of links differ between releases of tzdata (Debian 13's keeps US/* apart), so every
  // one that is there is held.
  size_t held = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator("/usr/share/zoneinfo")) {
    if (!e.is_symlink() || !fs::is_regular_file(e.path())) continue;
    const std::string name = e.path().lexically_relative("/usr/share/zoneinfo");
    EXPECT_EQ(readFile(stick + "/zoneinfo/" + name), readFile(e.path())) << name;
    ++held;
  }
  EXPECT_GT(held, 0u) << "no link in the zone database here";
  fs::create_directory(work + "/copy");
  fs::copy_file(t.store(), work + "/copy/knowledgeC.db");
  RunSpec pacific;
  pacific.args = {t.store()};
  pacific.env = pinnedEnv(kPinnedNow, "America/Los_Angeles", t.home());
  const RunResult expected = runProgram(pacific);
  ASSERT_EQ(expected.exitStatus, 0);
  ASSERT_NE(expected.out, t.report_.out) << "the Pacific map differs from the UTC one";
  for (std::string line : {lines[1], lines[2]}) {
    line = replaced(line, "/media/usb", stick);
    RunResult r = t.paste(line, work);
    EXPECT_EQ(r.err, "") << line;
    EXPECT_EQ(r.exitStatus, 0) << line;
    EXPECT_EQ(r.out, expected.out) << line;
  }
  fs::remove(stick + "/zoneinfo/America/Los_Angeles");
  std::string line = replaced(lines[1], "/media/usb", stick);
  EXPECT_EQ(t.paste(line, work).out, t.report_.out) << "without the zone file: UTC";
}

// diffoscope on two archives, in folders that stand in for the stick and the rebuild:
// silent and 0 when they are the same; when a byte of one differs, it shows it.
void diffoscope(DocumentTest& t, const Lines& lines) {
  const std::string stick = t.freshFolder(), rebuild = t.freshFolder();
  fs::create_directories(rebuild + "/src/build-static");
  const std::string& archive = kArchive;
  // An archive in folder that holds a README.txt of text, the same bytes for the same text.
  auto pack = [&](const std::string& folder, const std::string& text) {
    RunResult packed =
        inShell("printf '" + text + "' > README.txt && tar --mtime=@0 --owner=0 --group=0 -czf " +
                    archive + " README.txt",
                folder);
    EXPECT_EQ(packed.exitStatus, 0) << packed.err;
  };
  pack(stick, "x");
  pack(rebuild + "/src/build-static", "x");
  const std::string line =
      replaced(replaced(lines[0], "/media/usb", stick), "/tmp/rebuild", rebuild);
  RunResult same = t.paste(line, t.dir_);
  EXPECT_EQ(same.exitStatus, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");
  pack(stick, "y");
  RunResult differ = t.paste(line, t.dir_);
  EXPECT_EQ(differ.exitStatus, 1) << differ.err;
  EXPECT_NE(differ.out.find("README.txt"), std::string::npos) << differ.out;
}

// The check of each rebuilt file against the published record of its archive, in folders
// that stand in for the stick and the rebuild's release folder, on archives laid out as the
// release's: the same file is the same whether the records agree or not, a file of other bytes
// differs and fails the line, whichever archive it is in.
void fileAgainstRecord(DocumentTest& t, const Lines& lines) {
  const std::string stick = t.freshFolder(), rebuild = t.freshFolder();
  fs::create_directory(rebuild + "/release");
  // An archive of folder's in place, of file and a record that names the SHA-256 and size of
  // the file that was built, and a package's version.
  auto pack = [&](const std::string& folder, const std::string& name, const std::string& file,
                  const std::string& built, const std::string& version) {
    const std::string top = folder + "/" + name.substr(0, name.size() - 7);
    fs::create_directory(top);
    std::ofstream(top + "/lithours") << file;
    const RunResult sum = inShell("printf '%s' '" + built + "' | sha256sum | cut -d ' ' -f 1", top);
    std::ofstream(top + "/lithours.buildinfo")
        << "Format: 1.0\nChecksums-Sha256:\n " << linesOf(sum.out).at(0) << " " << built.size()
        << " lithours\nInstalled-Build-Depends:\n cmake (= " << version << ")\n";
    const RunResult packed = inShell("tar -czf " + name + " " + top.substr(folder.size() + 1) +
                                         " && rm -r " + top.substr(folder.size() + 1),
                                     folder);
    ASSERT_EQ(packed.exitStatus, 0) << packed.err;
  };
  const std::string& x86 = kArchive;
  const std::string arm = "lithours-" LITHOURS_VERSION "-linux-aarch64.tar.gz";
  const std::string line =
      replaced(replaced(lines[0], "/media/usb", stick), "/tmp/rebuild", rebuild);
  const std::string same = ": the rebuilt file is the one its record names\n";
  const std::string differs = ": the rebuilt file differs from the one its record names\n";
  struct Case {
    const char* what;
    std::string x86File, x86Version, armFile;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"a rebuild at the same versions", "x86", "3.25.1-1", "arm", 0, arm + same + x86 + same},
      {"a record alone changed", "x86", "3.25.1-2", "arm", 0, arm + same + x86 + same},
      {"the x86-64 file changed", "x86!", "3.25.1-1", "arm", 1, arm + same + x86 + differs},
      {"the arm64 file changed", "x86", "3.25.1-1", "arm!", 1, arm + differs + x86 + same},
  };
  pack(stick, x86, "x86", "x86", "3.25.1-1");
  pack(stick, arm, "arm", "arm", "3.25.1-1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : {x86, arm}) fs::remove(rebuild + "/release/" + name);
    pack(rebuild + "/release", x86, c.x86File, c.x86File, c.x86Version);
    pack(rebuild + "/release", arm, c.armFile, c.armFile, "3.25.1-1");
    const RunResult r = t.paste(line, t.dir_);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

// The guide's line that makes the example copy, by the demo store's maker of this build, in a
// folder of the test's: the three files of a store in WAL mode, the newest rows in the -wal
// file alone; where the folder is there, it fails and changes nothing.
void exampleCopy(DocumentTest& t, const Lines& lines) {
  const std::string work = t.freshFolder();
  const std::string line =
      replaced(lines[0], "build-demo/lithours-demo-store", LITHOURS_DEMO_STORE);
  RunResult r = t.paste(line, work);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(filesIn(work + "/copy"),
            (std::set<std::string>{"knowledgeC.db", "knowledgeC.db-wal", "knowledgeC.db-shm"}));
  EXPECT_EQ(readFile(work + "/copy/knowledgeC.db").substr(18, 2), "\x02\x02");
  // The store file alone holds the ten older rows; the copy, all fourteen (read in a copy of
  // its own, which the shell may write).
  const std::string alone = t.freshFolder(), whole = t.freshFolder();
  fs::copy_file(work + "/copy/knowledgeC.db", alone + "/knowledgeC.db");
  fs::copy(work + "/copy", whole);
  const std::string count = "sqlite3 -readonly knowledgeC.db 'SELECT COUNT(*) FROM ZOBJECT'";
  EXPECT_EQ(inShell(count, alone).out, "10\n");
  EXPECT_EQ(inShell(count, whole).out, "14\n");
  const std::map<std::string, std::string> before = copyBytes(work);
  r = t.paste(line, work);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "lithours-demo-store: copy: already there\n");
  EXPECT_EQ(copyBytes(work), before);
}

}  // namespace

std::vector<Recipe> examiningRecipes() {
  return {
      {.name = "ExampleCopy",
       .lines = {"build-demo/lithours-demo-store --example copy"},
       .run = exampleCopy},
      {.name = "ReadOnlyCopy",
       .lines = {"sha256sum copy/knowledgeC.db* > copy.sha256",
                 "chmod a-w copy/knowledgeC.db* copy", "lithours copy/knowledgeC.db",
                 "sha256sum -c copy.sha256"},
       .run = readOnlyCopy,
       .output = true},
      {.name = "CopyForm",
       .lines = {"ls copy && od -An -tu1 -j18 -N2 copy/knowledgeC.db"},
       .run = copyForm,
       .output = true},
      {.name = "ReadsAllThreeOrARollbackStore",
       .lines = {"lithours copy/knowledgeC.db"},
       .run = readsAllThreeOrARollbackStore},
      {.name = "ReadsTheStoreAloneImmutable",
       .lines = {"lithours 'file:copy/knowledgeC.db?immutable=1'"},
       .run = readsTheStoreAloneImmutable},
      {.name = "ReadsTheStoreAndItsWalInACopyOfOnesOwn",
       .lines = {"lithours 'file:mine/knowledgeC.db?mode=ro'"},
       .run = readsTheStoreAndItsWalInACopyOfOnesOwn},
      {.name = "ShellOnAStoreAlone",
       .lines =
           {"sqlite3 -readonly alone/knowledgeC.db \"SELECT COUNT(*) FROM ZOBJECT\" && ls alone"},
       .run = shellOnAStoreAlone,
       .output = true},
      // The examiner's two queries on the read-only copy: the newest lit interval, which lies
      // in the -wal file alone, and the offsets across the clock change of 10 March 2019.
      {.name = "NewestIntervalQuery",
       .lines = {kNewestQuery},
       .run = newestIntervalQuery,
       .output = true},
      {.name = "NewestRowsQuery",
       .lines = {kNewestRowsQuery},
       .run = newestRowsQuery,
       .output = true},
      {.name = "OffsetsQuery", .lines = {kOffsetsQuery}, .run = printsOnCopy, .output = true},
      {.name = "ZoneLink",
       .lines = {"readlink /mnt/mac/private/etc/localtime"},
       .run = zoneLink,
       .output = true},
      // faketime sets the clock itself, for the tool and, through qemu's user-mode emulator
      // and own-days.sh, for the one file of each machine, which it cannot reach alone.
      {.name = "Faketime", .lines = {kFaketimeLine}, .run = faketime},
      {.name = "FaketimeOneFile", .lines = {kOwnDaysFaketimeLine}, .run = faketimeOneFile},
      {.name = "FaketimeArm64File", .lines = {kOwnDaysFaketimeLine}, .run = faketimeArm64File},
      // A machine of the file's own, whose clock starts at the copy's day, on Debian 12 and 13
      // alike: the x86-64 file, and the arm64 file on the kernel that the line before takes
      // out of its package.
      {.name = "MachineOneFile", .lines = {kOwnDaysLine}, .run = machineOneFile},
      {.name = "Arm64Kernel", .lines = {kArm64KernelLine}, .run = arm64Kernel},
      {.name = "MachineArm64File", .lines = {kOwnDaysArm64Line}, .run = machineArm64File},
      {.name = "StaleFaketimeFiles", .lines = {kShmCleanup}, .run = staleFaketimeFiles},
      // The queries of queries/ on the example copy at its own day, whose outputs the guide
      // shows; queries_test.cc holds them to the tool and to the bounds of their window.
      {.name = "CellsQuery", .lines = {kCellsQuery}, .run = printsOnCopy, .output = true},
      {.name = "OverlapsQuery",
       .lines = {queryOnTheCopy("overlaps.sql")},
       .run = printsOnCopy,
       .output = true},
      {.name = "SilencesQuery",
       .lines = {queryOnTheCopy("silences.sql")},
       .run = printsOnCopy,
       .output = true},
      {.name = "ContradictionsQuery",
       .lines = {queryOnTheCopy("contradictions.sql")},
       .run = printsOnCopy,
       .output = true},
      {.name = "ZoneNameCheck",
       .lines =
           {"zone=America/Los_Angeles; if [ \"$(head -c 4 \"${TZDIR:-/usr/share/zoneinfo}/$zone\" "
            "2>/dev/null)\" = TZif ]; then echo \"$zone: in the zone database\"; else echo "
            "\"$zone: "
            "not in the zone database, so the map is in UTC\"; fi"},
       .run = zoneNameCheck,
       .output = true},
      {.name = "OwnZoneFiles",
       .lines =
           {"cp -rL /usr/share/zoneinfo /media/usb/zoneinfo",
            "TZDIR=/media/usb/zoneinfo TZ=America/Los_Angeles /media/usb/lithours "
            "copy/knowledgeC.db",
            "TZ=:/media/usb/zoneinfo/America/Los_Angeles /media/usb/lithours copy/knowledgeC.db"},
       .run = ownZoneFiles},
      {.name = "FileAgainstRecord", .lines = {kFileAgainstRecord}, .run = fileAgainstRecord},
      {.name = "Diffoscope",
       .lines = {"diffoscope /media/usb/lithours-*-linux-x86_64.tar.gz "
                 "/tmp/rebuild/src/build-static/lithours-*-linux-x86_64.tar.gz"},
       .run = diffoscope},
  };
}

INSTANTIATE_TEST_SUITE_P(Examining, DocumentCommand, testing::ValuesIn(examiningRecipes()),
                         recipeName<DocumentTest>);

namespace {

// What the guide says a failed run leaves on a copy that may be written: a truncated store in
// WAL mode, as macOS keeps it, read by its plain path, fails and leaves a -wal and a -shm file
// that the copy did not hold.
class WritableCopy : public ScratchTest {};
TEST_F(WritableCopy, AFailedRunLeavesItsWalAndShm) {
  const std::string store = dir_ + "/knowledgeC.db";
  RunSpec demo;
  demo.program = LITHOURS_DEMO_STORE;
  demo.args = {store};
  demo.env = pinnedEnv(kPinnedNow, "UTC", dir_);
  ASSERT_EQ(runProgram(demo).exitStatus, 0);
  ASSERT_FALSE(fs::exists(store + "-wal"));
  fs::resize_file(store, 100000);
  RunSpec run;
  run.args = {store};
  run.env = pinnedEnv(kPinnedNow, "UTC", dir_);
  const RunResult r = runProgram(run);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("database disk image is malformed (11)"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(store + "-wal"));
  EXPECT_TRUE(fs::exists(store + "-shm"));
}

}  // namespace
