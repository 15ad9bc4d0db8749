# The test script's checks of what its run did, apart so that tests/script_test.cc can try them.
# shellcheck shell=bash

# junit_skipped FILE [REASON]: the names of the tests that CTest's JUnit FILE says did not run,
# one a line: those that skipped ("notrun"; newer CTests say "skipped") and those that are
# disabled (GoogleTest's DISABLED_ prefix, which CTest keeps from running). With REASON, an
# extended regular expression, only those that skipped saying why in a line that it matches:
# the line after GoogleTest's "FILE:LINE: Skipped" in the test's output.
junit_skipped() {
  awk -v reason="${2-}" '
    /<testcase name="/ {
      name = $0
      sub(/^.*<testcase name="/, "", name)
      sub(/".*$/, "", name)
      notrun = $0 ~ /status="(notrun|skipped|disabled)"/
      if (notrun && reason == "") print name
      said = 0
    }
    said && notrun && reason != "" && $0 ~ reason { print name; notrun = 0 }
    { said = $0 ~ /: Skipped$/ }
  ' "$1"
}

# new_run_tag: sets LITHOURS_RUN_TAG, exported to the tests, to a new tag for this test run,
# six hexadecimal digits drawn at random: the runner takes 1 to 6 letters or digits
# (tests/runner.h, runTag) and names by it each pair that it makes.
new_run_tag() {
  LITHOURS_RUN_TAG=$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
  export LITHOURS_RUN_TAG
}

# faketime_left TAG [SHM]: the files of libfaketime's pairs that the run tagged TAG left in SHM
# (/dev/shm), one a line. The test runner names each pair it makes for a run of a program
# "lithours-TAG-RANDOM-s" and "-m" (the semaphore's file is "sem." and its name), and removes it
# when the run ends, so that once the test run is over none is left; the processes that
# libfaketime runs in all share those pairs, and make none of their own. The pairs of other
# programs, and of other test runs, have other names: whatever they leave is theirs.
faketime_left() {
  local tag=$1 shm=${2:-/dev/shm} f
  for f in "$shm/lithours-$tag-"* "$shm/sem.lithours-$tag-"*; do
    [ -e "$f" ] && echo "$f"
  done
  return 0
}

# tree_state: what the tree in the working folder holds, by which the test script holds its run
# to leaving it as it found it: in a checkout, git's short status (failing where git cannot
# read the checkout); in a tree without git's folder, as git archive makes one, the SHA-256 of
# each file, by name, the build folders and the demo left out, as .gitignore leaves them out.
tree_state() {
  if [ -e .git ]; then
    git status --porcelain
    return
  fi
  find . \( -path './build*' -o -path ./demo \) -prune -o -type f -print0 | LC_ALL=C sort -z |
    xargs -0 sha256sum
}
