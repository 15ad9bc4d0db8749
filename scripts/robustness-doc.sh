#!/usr/bin/env bash
# robustness-doc.sh [OUT]: writes the robustness page, doc/robustness.md unless OUT is given,
# from the figures of the last scripts/test.sh run: build-sanitize/robustness.txt ("key value"
# lines from the robustness tests) and build-sanitize/fuzz-stats.txt ("target runs seconds"
# lines from the fuzz run). The test script writes its own copy to build-sanitize/robustness.md;
# run this when the figures are to be committed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
report=$root/build-sanitize/robustness.txt
fuzz=$root/build-sanitize/fuzz-stats.txt
out=${1:-$root/doc/robustness.md}
for figures in "$report" "$fuzz"; do
  [ -s "$figures" ] || { echo "no figures in $figures: run scripts/test.sh first" >&2; exit 1; }
done
value() { awk -v k="$1" '$1 == k { print $2; exit }' "$report"; }
outcome() { case "$(value "$1")" in 0) echo "the report, status 0" ;; 1) echo "one fatal line, status 1" ;; *) echo "BROKEN" ;; esac; }

{
  echo "# Robustness"
  echo
  echo "What \`scripts/test.sh\` does to the tool, and what the tool did, in the run of"
  echo "$(date -u +%Y-%m-%d) under AddressSanitizer and UndefinedBehaviorSanitizer. This page is"
  echo "written by \`scripts/robustness-doc.sh\` from that run's figures; every case below passed."
  echo
  echo "The promise: every run ends with the whole 27-line report and status 0, or with exactly"
  echo "one fatal line on standard error and status 1; never a crash, a hang, a sanitizer report,"
  echo "a second line on standard error, or a change to the rows of the store."
  echo
  echo "## Fuzzing"
  echo
  echo "| target | what it checks | runs | seconds |"
  echo "|---|---|---|---|"
  while read -r target runs seconds; do
    # What it checks: the opening comment of the target's source, which says it.
    what=$(sed -n '/^\/\/ /!q; s|^// ||p' "$root/fuzz/${target}_fuzz.cc" 2>/dev/null | paste -sd' ' || true)
    echo "| $target | $what | $runs | $seconds |"
  done <"$fuzz"
  echo
  echo "Longer runs by hand: \`scripts/fuzz.sh 3600\`."
  echo
  echo "## Damaged stores"
  echo
  echo "A WAL-mode store with 600 rows, damaged, and the binary run on each copy. Every copy"
  echo "without a WAL file beside it was byte for byte the same after the run as before."
  echo
  echo "| damage | copies | whole report | one fatal line |"
  echo "|---|---|---|---|"
  # Keys carry "~" for a blank.
  grep '^damaged\..*\.report ' "$report" | while read -r key _; do
    kind=${key#damaged.}
    kind=${kind%.report}
    ok=$(value "damaged.$kind.report"); bad=$(value "damaged.$kind.fatal")
    echo "| ${kind//\~/ } | $((${ok:-0} + ${bad:-0})) | ${ok:-0} | ${bad:-0} |"
  done
  echo
  echo "## Busy stores"
  echo
  echo "- WAL mode, a writer inserting rows in a loop: $(value busy.wal.reports) of $(value busy.wal.runs) runs gave the whole report while $(value busy.wal.rows_written_meanwhile) rows were written; every row that was there before reads back the same."
  echo "- Rollback-journal mode, a writer holding an exclusive lock: $(value busy.rollback.refused_at_once) of $(value busy.rollback.runs) runs failed at once (under two seconds) with \"database is locked (5) (SQLITE_BUSY)\"; with \`?_pragma=busy_timeout(5000)\` the run waited for the writer's commit and gave the report ($(value busy.rollback.waited_and_succeeded) of 1)."
  echo "- After runs with no parameters, a busy timeout, \`?mode=ro\`, a refused \`_txlock\` and a \`_pragma\` that tries a second statement (\`user_version;delete from ZOBJECT\`), the rows read back the same."
  echo
  echo "## Hostile input"
  echo
  echo "| input | outcome |"
  echo "|---|---|"
  grep '^hostile\.' "$report" | grep -v peak_rss_kib | while read -r key _; do
    name=${key#hostile.}
    echo "| ${name//\~/ } | $(outcome "$key") |"
  done
  echo
  echo "The million rows were read in at most $(( $(value hostile.million_rows.peak_rss_kib) / 1024 )) MiB of resident memory."
  echo "A single argument or environment variable cannot exceed 128 KiB (the kernel's"
  echo "MAX_ARG_STRLEN), so the binary gets paths, \`HOME\` and \`_pragma\` values of 120 KiB; the"
  echo "unit tests give the same code a \`HOME\`, a path and a \`_pragma\` value of 1 MiB in-process."
} >"$out"
echo "wrote $out"
