// The examiners' guide's line that boots the one file in a machine of its own, whose clock
// starts at a copy's day, by own-days.sh beside it, as printed, in a clean root of Debian 12 and
// one of Debian 13 with the packages that the guide names, by a plain user, held to what the
// dynamic build prints at that time under libfaketime, with the copy's bytes unchanged.

#include <absl/strings/str_join.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examiner_copy.h"
#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

/// A copy shaped as the stores that macOS wrote come: the store file alone, in WAL mode, its
/// lit intervals on 8 May 2019, Pacific time, read-only in a folder of its own.
void makeTheCopy(const std::string& copy) {
  fs::create_directories(copy);
  constexpr int pdt = -7 * 3600;
  makeStore(copy + "/knowledgeC.db",
            {"ALTER TABLE ZOBJECT ADD COLUMN ZSECONDSFROMGMT INTEGER",
             macRow("/display/isBacklit", 1, "2019-05-08 09:10:00", 2550, pdt),
             macRow("/display/isBacklit", 1, "2019-05-08 20:30:00", 2700, pdt),
             macRow("/display/isBacklit", 1, "2019-04-20 13:00:00", 5400, pdt)});
  runSql(copy + "/knowledgeC.db", "PRAGMA journal_mode=WAL");
}

void machineInCleanRoots(PackageTest& t, const Lines& lines) {
  if (std::string(LITHOURS_STATIC_BIN).empty()) {
    GTEST_SKIP() << "no static twin in this build: " LITHOURS_STATIC_REASON;
  }
  const std::string twin = t.dir_ + "/twin";
  makeTheCopy(twin);
  const RunResult expected = ownDays(twin + "/knowledgeC.db", t.home());
  if (testing::Test::HasFailure()) return;

  for (const std::string& suite : {std::string("bookworm"), std::string("trixie")}) {
    SCOPED_TRACE(suite);
    if (fs::exists(root(t))) fs::remove_all(root(t));
    if (!cleanRoot(t, suite)) return;
    const std::string home = root(t) + "/home/examiner";
    runSteps({
        {"the packages that the guide names install",
         [&] {
           const RunResult installed =
               inRoot(t, "apt-get install -q qemu-system-x86 cpio tzdata linux-image-amd64");
           ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
         }},
        {"the lines, as printed, print the dynamic build's map, and the copy keeps its bytes",
         [&] {
           fs::create_directories(root(t) + "/media/usb");
           fs::copy_file(LITHOURS_STATIC_BIN, root(t) + "/media/usb/lithours");
           chmod((root(t) + "/media/usb/lithours").c_str(), 0755);
           fs::copy_file(LITHOURS_SOURCE_DIR "/packaging/own-days.sh",
                         root(t) + "/media/usb/own-days.sh");
           chmod((root(t) + "/media/usb/own-days.sh").c_str(), 0644);
           makeTheCopy(home + "/copy");
           std::ofstream(home + "/lines.sh") << absl::StrJoin(lines, "\n") << "\n";
           // A legacy name of the zone: Debian 13 keeps those apart, in tzdata-legacy.
           std::ofstream(home + "/legacy.sh")
               << replaced(absl::StrJoin(lines, "\n"), "America/Los_Angeles", "US/Pacific") << "\n";
           for (const fs::directory_entry& e : fs::recursive_directory_iterator(home)) {
             ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0) << e.path();
           }
           ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
           chmod((home + "/copy/knowledgeC.db").c_str(), 0444);
           chmod((home + "/copy").c_str(), 0555);
           const std::string before = readFile(home + "/copy/knowledgeC.db");
           const RunResult r =
               inRoot(t,
                      "chroot --userspec=65534:65534 / env -i PATH=/usr/bin:/bin "
                      "HOME=/home/examiner sh -c 'cd /home/examiner && sh lines.sh'");
           EXPECT_EQ(r.err, "");
           EXPECT_EQ(r.exitStatus, 0);
           EXPECT_EQ(r.out, expected.out);
           EXPECT_EQ(readFile(home + "/copy/knowledgeC.db"), before);
           // Where the root has the legacy name, the line is the one above.
           if (!fs::exists(root(t) + "/usr/share/zoneinfo/US/Pacific")) {
             const RunResult legacy =
                 inRoot(t,
                        "chroot --userspec=65534:65534 / env -i PATH=/usr/bin:/bin "
                        "HOME=/home/examiner sh -c 'cd /home/examiner && sh legacy.sh'");
             EXPECT_NE(legacy.err.find("no zone US/Pacific in /usr/share/zoneinfo"),
                       std::string::npos)
                 << legacy.err;
             EXPECT_NE(legacy.err.find("tzdata-legacy"), std::string::npos) << legacy.err;
             EXPECT_EQ(legacy.exitStatus, 1);
             EXPECT_EQ(legacy.out, "");
           }
           EXPECT_EQ(readFile(home + "/copy/knowledgeC.db"), before);
           // Nothing made beside it, nor left in the machine's temporary folder.
           EXPECT_EQ(std::distance(fs::directory_iterator(home + "/copy"), {}), 1);
           EXPECT_TRUE(fs::is_empty(root(t) + "/tmp")) << "left in /tmp";
         }},
    });
  }
}

}  // namespace

std::vector<PackageRecipe> machineRecipes() {
  // The guide's line for the x86-64 file, which the quick recipe MachineOneFile runs too.
  return {
      {.name = "MachineInCleanRoots", .lines = {kOwnDaysLine}, .run = machineInCleanRoots},
  };
}
