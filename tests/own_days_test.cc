// own-days.sh, the examiner's way to a copy's own days, run on stand-ins for qemu and faketime
// that print what a machine or the tool printed: the map it passes on, and each way a run goes
// wrong, which it must end non-zero naming, never with a map of other days and status 0. The
// examiners' guide's recipes boot the real machine (examining_test.cc).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "examiner_copy.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEnd = "Kernel panic - not syncing: Attempted to kill init! exitcode=";
constexpr const char* kDay = "2019-05-08 23:00:00";

/// What the serial line carries: each line of text ended by a carriage return and a new line.
std::string serial(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class OwnDays : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    for (const char* folder : {"/stick", "/bin", "/tmp", "/copy", "/home"}) {
      fs::create_directory(dir_ + folder);
    }
    fs::copy_file(LITHOURS_SOURCE_DIR "/packaging/own-days.sh", dir_ + "/stick/own-days.sh");
    file(62);
    makeStore(dir_ + "/copy/knowledgeC.db",
              {"ALTER TABLE ZOBJECT ADD COLUMN ZSECONDSFROMGMT INTEGER",
               macRow("/display/isBacklit", 1, "2019-05-08 09:10:00", 2550, -7 * 3600)});
    std::ofstream(dir_ + "/vmlinuz") << "kernel";
    // Each stand-in records its arguments and prints what the test put in its file.
    stub("qemu-system-x86_64",
         "printf '%s\\n' \"$@\" > \"$STANDIN/args\"; cpio -it --quiet < image.cpio | sort > "
         "\"$STANDIN/image\"; for a; do case $a in file:*) cat \"$STANDIN/serial\" > "
         "\"${a#file:}\";; esac; done; [ ! -e \"$STANDIN/sleep\" ] || sleep 30");
    stub("qemu-system-aarch64", "printf '%s\\n' \"$@\" > \"$STANDIN/args\"");
    stub("faketime",
         "printf 'TZ=%s\\n' \"$TZ\" > \"$STANDIN/args\"; printf '%s\\n' \"$@\" >> "
         "\"$STANDIN/args\"; cat \"$STANDIN/serial\"; exit $(cat \"$STANDIN/status\")");
    stub("qemu-x86_64", "exit 1");
    std::ofstream(dir_ + "/status") << "0";
  }

  /// The file beside the script: an ELF header's first 20 bytes, of machine.
  void file(unsigned char machine) const {
    std::string header =
        "\x7f"
        "ELF" +
        std::string(16, '\0');
    header[18] = static_cast<char>(machine);
    std::ofstream(dir_ + "/stick/lithours", std::ios::binary) << header;
  }

  void stub(const std::string& name, const std::string& body) const {
    std::ofstream(dir_ + "/bin/" + name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(dir_ + "/bin/" + name, fs::perms(0755));
  }

  /// What the stand-in prints: a machine's serial line, or the tool's output under faketime.
  void prints(const std::string& bytes) const { std::ofstream(dir_ + "/serial") << bytes; }

  RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
    RunSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"stick/own-days.sh"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = dir_;
    spec.env = {"PATH=" + dir_ + "/bin:/usr/bin:/bin", "HOME=" + dir_ + "/home",
                "TMPDIR=" + dir_ + "/tmp", "STANDIN=" + dir_, "LC_ALL=C"};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    if (asReader_ && !runAsUnprivileged(spec, dir_)) {
      skipTest(std::string(kNoUnprivilegedUser) + "the script was not run under faketime");
      return {};
    }
    RunResult r = runProgram(spec);
    EXPECT_TRUE(fs::is_empty(dir_ + "/tmp")) << "left behind in TMPDIR";
    return r;
  }

  RunResult boot(std::vector<std::string> env = {}) const {
    return run({kExampleZone, kDay, "copy/knowledgeC.db", dir_ + "/vmlinuz"}, std::move(env));
  }

  /// The dynamic build's map of the copy with its clock at now, in the example's zone.
  std::string mapAt(std::int64_t now) const {
    RunSpec spec;
    spec.args = {dir_ + "/copy/knowledgeC.db"};
    spec.env = pinnedEnv(now, kExampleZone, dir_ + "/home");
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
  }

  bool asReader_ = false;  // run the script as a user other than root, who owns dir_
};

// The map of a tool that ended with 0 on the day given, as the machine printed it, without its
// carriage returns and the kernel's lines after the tool's end; the machine booted in the
// copy's zone at the time given in UTC, with the file, the copy and the zone file in its image,
// and memory for it.
TEST_F(OwnDays, PrintsTheMachinesMapOfTheDayGiven) {
  const std::string map = mapAt(kExampleNight);
  prints(serial(map + kEnd + "0x00000000\nCPU: 0 PID: 1 Comm: lithours\n"));
  const RunResult r = boot();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, map);
  const std::string args = readFile(dir_ + "/args");
  EXPECT_NE(args.find("\n-rtc\nbase=2019-05-09T06:00:00\n"), std::string::npos) << args;
  EXPECT_NE(args.find("\n-kernel\n" + dir_ + "/vmlinuz\n"), std::string::npos) << args;
  EXPECT_TRUE(args.starts_with("-m\n512\n")) << args;
  EXPECT_NE(args.find(" rdinit=/lithours TZ=America/Los_Angeles -- copy/knowledgeC.db\n"),
            std::string::npos)
      << args;
  EXPECT_EQ(readFile(dir_ + "/image"),
            ".\ncopy\ncopy/knowledgeC.db\nlithours\nusr\nusr/share\nusr/share/zoneinfo\n"
            "usr/share/zoneinfo/America\nusr/share/zoneinfo/America/Los_Angeles\n");

  // The -wal and -shm files go with the store, under the names the tool reads in the machine.
  std::ofstream(dir_ + "/copy/knowledgeC.db-wal") << "";
  std::ofstream(dir_ + "/copy/knowledgeC.db-shm") << "";
  EXPECT_EQ(boot().exitStatus, 0);
  const std::string image = readFile(dir_ + "/image");
  EXPECT_NE(image.find("copy/knowledgeC.db-wal\n"), std::string::npos) << image;
  EXPECT_NE(image.find("copy/knowledgeC.db-shm\n"), std::string::npos) << image;
}

// Each way that a machine ends without the map of the day given: non-zero, and a line on
// standard error that names it, or the tool's own text and status.
TEST_F(OwnDays, EndsNonZeroNamingWhatWentWrong) {
  const std::string map = mapAt(kExampleNight);
  const std::string failure = "2019/05/08 23:00:03 file is not a database (26)\n";
  struct Case {
    const char* what;
    std::string serial;
    int status;
    std::string err;  // all of standard error, or the start of its one line
    std::vector<std::string> env = {};
  };
  const Case cases[] = {
      {"the tool's failure, as it printed it, and its status", failure + kEnd + "0x00000100\n", 1,
       failure},
      {"another status of the tool's", failure + kEnd + "0x00000200\n", 2, failure},
      {"the tool ended by a signal", std::string(kEnd) + "0x0000000b\n", 1,
       "own-days.sh: lithours ended by signal 11 in the machine"},
      {"the map of another day", mapAt(kExampleNight + 86400) + kEnd + "0x00000000\n", 1,
       "own-days.sh: the map does not end on 2019-05-08: the clock was not set"},
      {"the copy left out of a memory too small",
       "Initramfs unpacking failed: write error\n2019/05/08 23:00:03 disk I/O error (4874)\n" +
           std::string(kEnd) + "0x00000100\n",
       1, "own-days.sh: the machine had too little memory, 100 MB, for an image of "},
      {"the kernel out of memory", "Kernel panic - not syncing: System is deadlocked on memory\n",
       1, "own-days.sh: the machine had too little memory, 100 MB, for an image of "},
      {"nothing printed", "", 1, "own-days.sh: the machine printed nothing: too little memory"},
      {"the kernel's own stop", "Kernel panic - not syncing: No working init found.\n", 1,
       "own-days.sh: the machine stopped: No working init found."},
      {"no end of the tool", map, 1, "own-days.sh: the machine stopped before the tool ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prints(serial(c.serial));
    const RunResult r = boot({"MACHINE_MB=100"});
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, "");
    if (c.err.starts_with("own-days.sh: ")) {
      EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  const std::string args = readFile(dir_ + "/args");
  EXPECT_TRUE(args.starts_with("-m\n100\n")) << args;

  // A machine that does not end is stopped, and said to be.
  prints(serial(map + kEnd + "0x00000000\n"));
  std::ofstream(dir_ + "/sleep") << "";
  const RunResult r = boot({"MACHINE_SECONDS=1"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("own-days.sh: the machine did not end in 1 s (MACHINE_SECONDS)\n"),
            std::string::npos)
      << r.err;
}

// A call the script cannot carry out is refused before any machine boots: a wrong number of
// arguments, a zone this machine lacks or no zone's name at all, a time not given whole or that
// is none, a store that is not there, a file that is no file of the tool's.
TEST_F(OwnDays, RefusesWhatItCannotShow) {
  const std::string store = "copy/knowledgeC.db";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "usage: sh own-days.sh [--faketime] ZONE 'YYYY-MM-DD HH:MM:SS' STORE [KERNEL]\n"},
      {{kExampleZone, kDay}, 2, "usage: "},
      {{"--faketime", kExampleZone, kDay, store, "vmlinuz"}, 2, "usage: "},
      {{"US/Nowhere", kDay, store},
       1,
       "own-days.sh: no zone US/Nowhere in /usr/share/zoneinfo: Debian's tzdata holds the zone "
       "database, and on Debian 13 tzdata-legacy holds its legacy names, such as US/Pacific\n"},
      {{"America", kDay, store}, 1, "own-days.sh: no zone America in /usr/share/zoneinfo: "},
      {{"America/Los Angeles", kDay, store},
       1,
       "own-days.sh: no zone's name: America/Los Angeles\n"},
      {{"../etc/passwd", kDay, store}, 1, "own-days.sh: no zone's name: ../etc/passwd\n"},
      {{kExampleZone, "2019-05-08", store},
       1,
       "own-days.sh: no time of the form 'YYYY-MM-DD HH:MM:SS': 2019-05-08\n"},
      {{kExampleZone, "2019-02-30 23:00:00", store}, 1, "date: "},
      {{kExampleZone, kDay, "copy/none.db"},
       1,
       "own-days.sh: no store file to read at copy/none.db\n"},
      {{kExampleZone, kDay, store, "none"}, 1, "own-days.sh: no kernel to read at none: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(dir_ + "/args");
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_FALSE(fs::exists(dir_ + "/args")) << "the machine booted";
  }
  file(3);  // an x86 file of 32 bits
  const RunResult r = boot();
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "own-days.sh: stick/lithours is neither the x86-64 nor the arm64 file\n");
  // The arm64 file boots the arm64 machine.
  file(183);
  boot();
  const std::string args = readFile(dir_ + "/args");
  EXPECT_TRUE(args.starts_with("-M\nvirt\n-cpu\nmax\n-m\n")) << args;
  EXPECT_NE(args.find("console=ttyAMA0 "), std::string::npos) << args;
}

// Under faketime, by qemu's user-mode emulator: the tool's map of the day given, its own
// failure and status as they are, and the map of another day, which a statically linked qemu
// prints since libfaketime cannot reach it, refused; as root, which may write the copy, it
// refuses to run, and the rest runs as a user other than root.
TEST_F(OwnDays, UnderFaketimeGivesTheDayGivenOrFails) {
  if (geteuid() == 0) {
    prints("");
    const RunResult r = run({"--faketime", kExampleZone, kDay, "copy/knowledgeC.db"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err,
              "own-days.sh: the copy is read in place: run --faketime as yourself, not as "
              "root\n");
    // The rest as a user other than root, who owns the test's folder.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_)) {
      ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    asReader_ = true;
  }
  const std::vector<std::string> args = {"--faketime", kExampleZone, kDay,
                                         "file:copy/knowledgeC.db?immutable=1"};
  const std::string map = mapAt(kExampleNight);
  prints(map);
  RunResult r = run(args);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, map);
  EXPECT_EQ(readFile(dir_ + "/args"),
            "TZ=America/Los_Angeles\n2019-05-08 23:00:00\nqemu-x86_64\nstick/lithours\n"
            "file:copy/knowledgeC.db?immutable=1\n");

  prints(mapAt(kExampleNight - 86400 * 200));
  r = run(args);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "own-days.sh: the map does not end on 2019-05-08: the clock was not set (libfaketime "
            "reaches only a dynamically linked qemu-x86_64, Debian 12's)\n");

  prints("");
  std::ofstream(dir_ + "/status") << "3";
  r = run(args);
  EXPECT_EQ(r.exitStatus, 3);
}

}  // namespace

namespace {

// The guide shows the script whole, as the archive carries it, in its last section.
TEST(OwnDaysText, IsTheGuidesWhole) {
  const std::string guide = readFile(LITHOURS_SOURCE_DIR "/doc/examining.md");
  const size_t section = guide.find("\n## The script beside the file\n");
  ASSERT_NE(section, std::string::npos);
  const size_t from = guide.find("\n```text\n", section);
  ASSERT_NE(from, std::string::npos);
  const size_t to = guide.find("\n```\n", from + 9);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(guide.substr(from + 9, to + 1 - from - 9),
            readFile(LITHOURS_SOURCE_DIR "/packaging/own-days.sh"));
}

// file(1)'s words for the qemu that runs the one file under faketime: Debian 13's qemu-user
// and qemu-user-static are out of libfaketime's reach, Debian 12's qemu-user is not.
TEST(OwnDaysQemu, IsStaticByFilesWords) {
  const std::pair<std::string_view, bool> cases[] = {
      {"/usr/bin/qemu-x86_64: ELF 64-bit LSB pie executable, x86-64, version 1 (GNU/Linux), "
       "static-pie linked, BuildID[sha1]=0, for GNU/Linux 3.2.0, stripped",
       true},
      {"/usr/bin/qemu-aarch64-static: ELF 64-bit LSB executable, x86-64, version 1 (GNU/Linux), "
       "statically linked, BuildID[sha1]=0, for GNU/Linux 3.2.0, stripped",
       true},
      {"/usr/bin/qemu-x86_64: ELF 64-bit LSB pie executable, x86-64, version 1 (SYSV), "
       "dynamically linked, interpreter /lib64/ld-linux-x86-64.so.2, for GNU/Linux 3.2.0, "
       "stripped",
       false},
  };
  for (const auto& [file, isStatic] : cases) EXPECT_EQ(saysStatic(file), isStatic) << file;
}

// The package that brings the kernel that the machine's line boots, which the test script
// installs, so that a new machine boots it too.
TEST(OwnDaysKernel, ItsPackageIsOneTheTestScriptInstalls) {
  const std::string why = x86Machine().why;
  const std::string said = "(Debian package ";
  ASSERT_NE(why.find(said), std::string::npos) << why;
  const size_t from = why.find(said) + said.size();
  const std::string package = why.substr(from, why.find(')', from) - from);
  const std::vector<std::string> listed = scriptPackages({"test"});
  EXPECT_NE(std::ranges::find(listed, package), listed.end()) << package;
}

}  // namespace
