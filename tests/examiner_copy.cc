/*
 * Builds work folders holding a knowledgeC.db copy, runs shell commands against it as an
 * unprivileged user, and compares the results with a direct run of the tool. examinerCopy lays
 * down two like copies, /copy and /writable, and returns a shell whose cwd is work; copyInForm
 * then drops or replaces files in /copy and takes its expected map from a writable twin. runOnCopy
 * finds the files again through shell.cwd, so it needs a shell made this way. The functions at the
 * end choose the binary and kernel for each machine.
 */
#include "examiner_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

/// Gives path to the unprivileged user where this process is root, and mode.
void ownedByTheReader(const std::string& path, mode_t mode) {
  // Only root may give files away; for another user the files stay with the process that made
  // them, and the mode alone applies.
  if (geteuid() == 0 && chown(path.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << path;
  chmod(path.c_str(), mode);
}

}  // namespace

std::string stick(const RecipeFixture& t) {
  const std::string folder = t.freshFolder();
  toolCopyIn(folder);
  fs::copy(LITHOURS_SOURCE_DIR "/queries", folder + "/queries");
  fs::permissions(folder + "/queries", fs::perms(0755));
  for (const fs::directory_entry& e : fs::directory_iterator(folder + "/queries")) {
    fs::permissions(e.path(), fs::perms(0644));
  }
  return folder;
}

std::optional<RunSpec> examinerCopy(const RecipeFixture& t, const std::string& work,
                                    std::vector<std::string> env, const CopyRows* rows,
                                    bool readOnly) {
  RunSpec shell;
  shell.program = "/bin/sh";
  shell.env = std::move(env);
  shell.cwd = work;
  if (!runAsUnprivileged(shell, t.dir_)) {
    skipTest(std::string(kNoUnprivilegedUser) + "the commands for a read-only copy were not run");
    return std::nullopt;
  }
  for (const char* folder : {"/copy", "/writable"}) {
    if (rows != nullptr) {
      // create_directory makes no parents, so work must exist already.
      fs::create_directory(work + folder);
      makeWalCopy(work + folder, rows->inStore, rows->inWal);
      continue;
    }
    RunSpec example;
    example.program = LITHOURS_DEMO_STORE;
    example.args = {"--example", work + folder};
    const RunResult made = runProgram(example);
    if (made.exitStatus != 0) {
      ADD_FAILURE() << "the example copy: " << made.err;
      return std::nullopt;
    }
  }
  const std::string copy = work + "/copy";
  // Without write permission on the folder, the reader can't add or remove files in it, such as a
  // new -shm. Changing the modes of files already inside still works, so they can follow.
  ownedByTheReader(copy, readOnly ? 0555 : 0755);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ownedByTheReader(copy + "/knowledgeC.db" + suffix, readOnly ? 0444 : 0644);
  }
  return shell;
}

std::map<std::string, std::string> copyBytes(const std::string& work) {
  std::map<std::string, std::string> bytes;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    bytes[suffix] = readFile(work + "/copy/knowledgeC.db" + suffix);
  }
  return bytes;
}

RunResult runOnCopy(const RunSpec& shell, const std::string& line) {
  const std::map<std::string, std::string> before = copyBytes(shell.cwd);
  RunResult r = runProgram(pasted(shell, line));
  // Both maps have the same three suffixes as keys, so before.at cannot throw.
  for (const auto& [suffix, bytes] : copyBytes(shell.cwd)) {
    EXPECT_EQ(bytes, before.at(suffix)) << "knowledgeC.db" << suffix;
  }
  // Deleting a file takes write permission on its folder, not on the file, so this lets the 0444
  // files be cleared away. A second line run on the same work meets a writable folder unless the
  // caller seals it again.
  chmod((shell.cwd + "/copy").c_str(), 0755);
  return r;
}

RunResult ownDays(const std::string& store, const std::string& home) {
  RunSpec run;
  run.args = {store};
  run.env = pinnedEnv(kExampleNight, kExampleZone, home);
  const RunResult r = runProgram(run);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("   Apr")) << r.out;
  return r;
}

void expectTheExampleDay(const std::string& map) {
  // Rows count from 0 at 9 April, so row 29 is 8 May. Hour 9 is lit for 42.5 minutes, hour 20 for
  // 30 and hour 21 for 15, hence three different shades.
  EXPECT_EQ(cellOf(map, 29, 9), kShadeBright);
  EXPECT_EQ(cellOf(map, 29, 20), kShadeGreen);
  EXPECT_EQ(cellOf(map, 29, 21), kShadeDim);
}

std::ostream& operator<<(std::ostream& out, const CopyForm& form) {
  return out << form.name;
}

std::optional<FormCopy> copyInForm(const RecipeFixture& t, const std::string& work,
                                   const CopyForm& form,
                                   std::optional<std::vector<std::string>> env) {
  if (!env) {
    env = pinnedEnv(kExampleNight, kExampleZone, t.home());
    env->push_back("PATH=" + t.dir_ + "/bin:/usr/bin:/bin");
  }
  std::optional<RunSpec> shell = examinerCopy(t, work, *env);
  if (!shell) return std::nullopt;
  const std::string copy = work + "/copy", writable = work + "/writable";
  // examinerCopy left the folder at 0555, in which a process other than root could not remove
  // files.
  chmod(copy.c_str(), 0755);
  if (!form.keepsWal) fs::remove(copy + "/knowledgeC.db-wal");
  if (!form.keepsShm) fs::remove(copy + "/knowledgeC.db-shm");
  if (form.rollback) {
    // Every row folded into the store, which then keeps a rollback journal.
    runSql(writable + "/knowledgeC.db",
           "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE");
    // copy_file throws when its target exists, so the old store goes first.
    fs::remove(copy + "/knowledgeC.db");
    fs::copy_file(writable + "/knowledgeC.db", copy + "/knowledgeC.db");
    ownedByTheReader(copy + "/knowledgeC.db", 0444);
  }
  chmod(copy.c_str(), 0555);
  std::string twin = writable + "/knowledgeC.db";
  // kStoreAlone and kStoreAndShm come here: rows held only in the -wal are lost to them, and
  // /writable would still show those rows.
  if (!form.keepsWal && !form.rollback) {
    // The store file's rows alone: a plain path on a writable copy of it.
    fs::create_directory(work + "/twin");
    fs::copy_file(copy + "/knowledgeC.db", work + "/twin/knowledgeC.db");
    // copy_file carries over the 0444 mode, which would keep the twin from being written.
    chmod((work + "/twin/knowledgeC.db").c_str(), 0644);
    twin = work + "/twin/knowledgeC.db";
  }
  // Runs before ownership is handed over, so that files SQLite leaves beside the twin are caught
  // by the loop below.
  const RunResult expected = ownDays(twin, t.home());
  EXPECT_TRUE(isHourRows(dropHeader(expected.out))) << expected.out;
  // The twin is the copy's user's too, who may read it by a plain path and write beside it.
  const fs::path folder = fs::path(twin).parent_path();
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    ownedByTheReader(e.path(), e.is_directory() ? 0755 : 0644);
  }
  ownedByTheReader(folder, 0755);
  return FormCopy{*shell, expected.out, twin};
}

std::string readName(const CopyForm& form) {
  // A store in WAL mode needs a -shm, which can't be created in the sealed folder, so kStoreAndWal
  // is read from mine/. With no -wal, immutable=1 lets SQLite read the store without one.
  // kAllThree and kRollback fall through to the plain path. The inner quotes keep the shell from
  // treating ? as a pattern.
  if (form.keepsWal && !form.keepsShm) return "'file:mine/knowledgeC.db?mode=ro'";
  if (!form.keepsWal && !form.rollback) return "'file:copy/knowledgeC.db?immutable=1'";
  return "copy/knowledgeC.db";
}

void readOwnCopy(const FormCopy& copy, const std::string& work) {
  fs::create_directory(work + "/mine");
  chmod((work + "/mine").c_str(), 0777);  // the examiner's, who is not its owner here
  // Needs a form that keeps its -wal, since cp fails otherwise. The assertion ends this function
  // only, not the calling test.
  const RunResult copied =
      runProgram(pasted(copy.shell, "cp copy/knowledgeC.db copy/knowledgeC.db-wal mine/"));
  ASSERT_EQ(copied.exitStatus, 0) << copied.err;
}

bool saysStatic(std::string_view file) {
  return file.find(", statically linked") != std::string_view::npos ||
         file.find(", static-pie linked") != std::string_view::npos;
}

OneFile staticFile() {
  // The reason is filled in even when the path is not empty, so callers must decide by path.
  return {LITHOURS_STATIC_BIN, "no static twin in this build: " LITHOURS_STATIC_REASON,
          "qemu-x86_64"};
}

OneFile arm64File() {
  const char* file = std::getenv("LITHOURS_AARCH64_FILE");
  // A variable set to nothing counts as unset, since both give an empty path.
  return {file != nullptr ? file : "",
          "no arm64 file: LITHOURS_AARCH64_FILE names none (scripts/test.sh builds one where "
          "the cross packages are installed)",
          "qemu-aarch64"};
}

std::string stickWith(const RecipeFixture& t, const OneFile& file) {
  const std::string folder = t.freshFolder();
  // Throws on an empty path, so check file.path before calling.
  fs::copy_file(file.path, folder + "/lithours");
  chmod((folder + "/lithours").c_str(), 0755);
  fs::copy_file(LITHOURS_SOURCE_DIR "/packaging/own-days.sh", folder + "/own-days.sh");
  // The script needs no execute bit because the guide's lines pass it to sh.
  chmod((folder + "/own-days.sh").c_str(), 0644);
  return folder;
}

Machine x86Machine() {
  // exists follows symbolic links, so a dangling /vmlinuz counts as no kernel.
  return {"qemu-system-x86_64", fs::exists("/vmlinuz") ? "/vmlinuz" : "",
          "no /vmlinuz here (Debian package linux-image-amd64): the machine was not booted"};
}

Machine arm64Machine() {
  const char* kernel = std::getenv("LITHOURS_AARCH64_KERNEL");
  return {"qemu-system-aarch64", kernel != nullptr ? kernel : "",
          "no arm64 kernel: LITHOURS_AARCH64_KERNEL names none (scripts/test.sh takes Debian's "
          "out of its package where the cross packages are installed)"};
}
