#pragma once

// The examiner's copy of a Mac's store, which the recipes of the examiners' guide read as an
// examiner does: the stick that the tool comes on, the copy and the forms in which a copy
// comes, read-only and owned by a user for whom permission bits hold; the example night, the
// copy's own day, and what the tool prints then; the one file of each machine and the kernel
// that a machine of its own boots; and the guide's lines that boot it.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "doc_recipe.h"

/// The example copy's own night, whose day is the last of its map: 2019-05-08 23:00 Pacific
/// daylight time, in the zone of the Mac that wrote it.
inline constexpr std::int64_t kExampleNight = 1557381600;
inline constexpr const char* kExampleZone = "America/Los_Angeles";

/// The guide's line that shows the copy on its own days, by the script beside the one file, in
/// a machine of the file's own; the arm64 file's, on the arm64 kernel that the line before it
/// takes out of its package; and the line that runs the file under faketime instead.
inline const std::string kOwnDaysLine =
    R"sh(sh /media/usb/own-days.sh America/Los_Angeles '2019-05-08 23:00:00' copy/knowledgeC.db)sh";
inline const std::string kArm64KernelLine =
    R"sh(kernel=$(apt-cache depends linux-image-arm64:arm64 | awk '/Depends: linux-image-/ { sub(/:arm64$/, "", $2); print $2; exit }') && apt-get download "$kernel:arm64" && dpkg-deb --fsys-tarfile "$kernel"_*_arm64.deb | tar -xO --wildcards './boot/vmlinuz-*' > vmlinuz-arm64 && rm "$kernel"_*_arm64.deb)sh";
inline const std::string kOwnDaysArm64Line = kOwnDaysLine + " vmlinuz-arm64";
inline const std::string kOwnDaysFaketimeLine =
    R"sh(sh /media/usb/own-days.sh --faketime America/Los_Angeles '2019-05-08 23:00:00' copy/knowledgeC.db)sh";

/// A new folder of t's that stands in for the examiner's stick, laid out as the release
/// archive lays it: the tool and the queries of queries/, which any user may read.
std::string stick(const RecipeFixture& t);

/// The rows of a copy: those folded into its store file, and those in its -wal file alone.
struct CopyRows {
  std::vector<std::string> inStore, inWal;
};

/// Makes work/copy a copy of a Mac's store that holds rows, with its -wal and -shm files, owned
/// by the user who reads it and, where readOnly, made read-only as the guide says; work/writable
/// holds the same copy, writable, for the tool to read directly. The copy is the guide's example
/// copy, as the command that the guide gives makes it (lithours-demo-store --example), or else
/// one of rows. Returns the shell that runs a command in work as that user with env, or nothing,
/// the test skipped, where no such user can be had.
std::optional<RunSpec> examinerCopy(const RecipeFixture& t, const std::string& work,
                                    std::vector<std::string> env, const CopyRows* rows = nullptr,
                                    bool readOnly = true);

/// The bytes of each file of work/copy/knowledgeC.db, by suffix ("", "-wal", "-shm").
std::map<std::string, std::string> copyBytes(const std::string& work);

/// Runs line with shell and expects the three files of work/copy to keep their bytes; leaves
/// work/copy writable again.
RunResult runOnCopy(const RunSpec& shell, const std::string& line);

/// What the dynamic build prints on store, run directly with its clock pinned to the example
/// night in its zone, with HOME home: the days from 9 April to 8 May 2019.
RunResult ownDays(const std::string& store, const std::string& home);

/// Checks that map shows, on 8 May 2019, the example copy's lit intervals at 09:10-09:52:30
/// and 20:30-21:15, Pacific time.
void expectTheExampleDay(const std::string& map);

/// A form in which a copy of a store comes, as the guide's table gives them: which files of
/// the live store's it keeps, and whether its rows were folded into a store file in rollback
/// mode first.
struct CopyForm {
  std::string_view name;
  bool keepsWal, keepsShm, rollback;
};
inline constexpr CopyForm kAllThree{"the store with its -wal and -shm", true, true, false};
inline constexpr CopyForm kStoreAlone{"the store alone", false, false, false};
inline constexpr CopyForm kStoreAndShm{"the store and its -shm", false, true, false};
inline constexpr CopyForm kStoreAndWal{"the store and its -wal", true, false, false};
inline constexpr CopyForm kRollback{"a store in rollback mode", false, false, true};
inline constexpr CopyForm kEveryForm[] = {kAllThree, kStoreAlone, kStoreAndShm, kStoreAndWal,
                                          kRollback};

/// A form is shown, in a failure's trace, by its name.
std::ostream& operator<<(std::ostream& out, const CopyForm& form);

/// The example copy in a form, and the map of every row it holds.
struct FormCopy {
  RunSpec shell;         ///< runs a command in work as the copy's user
  std::string everyRow;  ///< the tool run directly on a writable twin at the example night
  std::string twin;      ///< that twin: a store of the shell's user's that holds the form's rows
};

/// The name by which the guide's table of forms has the tool, and the SQLite shell, read a
/// copy in form, read-only and whole, in the place of copy/knowledgeC.db: the plain path, a
/// URI with immutable=1, or one with mode=ro of the examiner's own copy of the store and its
/// -wal in mine/, which readOwnCopy makes.
std::string readName(const CopyForm& form);

/// Copies the store and its -wal of work/copy into work/mine, which the copy's user may
/// write, as the guide's table has the examiner do for a copy without its -shm.
void readOwnCopy(const FormCopy& copy, const std::string& work);

/// Makes work/copy the example copy in form, read-only and owned by the user of the shell it
/// returns, with env, or else the pasted commands' environment with the clock pinned to the
/// example night in its zone; nothing, the test skipped, where no such user can be had.
std::optional<FormCopy> copyInForm(const RecipeFixture& t, const std::string& work,
                                   const CopyForm& form,
                                   std::optional<std::vector<std::string>> env = std::nullopt);

/// Where a recipe's commands find the one file: the static twin of this build, for this
/// machine, and the arm64 file that LITHOURS_AARCH64_FILE names, each run by its qemu.
struct OneFile {
  std::string path;  ///< empty where this build has none
  std::string why;   ///< why not, where it has none
  std::string qemu;  ///< the dynamically linked qemu that runs it
};
OneFile staticFile();
OneFile arm64File();

/// Whether file(1)'s words for a program say that it is statically linked, as Debian 13's
/// qemu-user is ("static-pie linked") and qemu-user-static's are ("statically linked").
bool saysStatic(std::string_view file);

/// A new folder of t's that stands in for the stick, holding file's one file as lithours,
/// runnable by any user, and own-days.sh beside it.
std::string stickWith(const RecipeFixture& t, const OneFile& file);

/// The kernel that a machine's lines boot, for the file of each machine: the x86-64 file
/// boots the kernel that /vmlinuz names, as the lines say; the arm64 one boots Debian's arm64
/// kernel, which LITHOURS_AARCH64_KERNEL names (scripts/test.sh takes it out of its package).
struct Machine {
  std::string qemu;    ///< the qemu-system program of its lines
  std::string kernel;  ///< the kernel it boots here, empty where there is none
  std::string why;     ///< why none, where there is none
};
Machine x86Machine();
Machine arm64Machine();
