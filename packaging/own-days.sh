#!/bin/sh
# own-days.sh: the map of a copy of a Mac's Knowledge store on the copy's own days and in its
# own zone, by the statically linked lithours that lies beside this script.
#
#   sh own-days.sh ZONE 'YYYY-MM-DD HH:MM:SS' STORE [KERNEL]
#   sh own-days.sh --faketime ZONE 'YYYY-MM-DD HH:MM:SS' STORE
#
# ZONE is the Mac's zone, a name of the zone database (TZDIR, else /usr/share/zoneinfo); the
# time is one of the day that the map ends on, as the Mac's clock showed it; STORE is the copy's
# store file, whose -wal and -shm files go with it where they lie beside it. The first form
# boots the file in a small machine of its own, qemu on Debian's kernel KERNEL (/vmlinuz where
# none is given), whose clock starts at that time, with a copy of the copy in its memory and no
# network. The second runs the file by qemu's user-mode emulator under libfaketime's clock,
# which reaches only a dynamically linked qemu-user, Debian 12's, and reads STORE as the tool
# does: a read-only copy by the name that examining.md's table of forms gives. Neither writes a
# byte of the copy; the first leaves nothing behind. MACHINE_MB sets the machine's memory in MB
# (by default three times the image's size and 512 more), MACHINE_SECONDS how long it may run
# (900).
#
# It prints the tool's map and ends with 0 only when the tool ended with 0 and the map ends on
# the day given. Else it prints on standard error why not, and ends with the tool's own status
# after its own failure text, as it printed it, 2 for a wrong call, and 1 for anything else.
set -u
me=own-days.sh
fail() {
  echo "$me: $*" >&2
  exit 1
}
usage() {
  echo "usage: sh $me [--faketime] ZONE 'YYYY-MM-DD HH:MM:SS' STORE [KERNEL]" >&2
  exit 2
}

way=machine
if [ "${1-}" = --faketime ]; then
  way=faketime
  shift
fi
[ $# -eq 3 ] || { [ $# -eq 4 ] && [ $way = machine ]; } || usage
zone=$1 when=$2 store=$3 kernel=${4-/vmlinuz}
case $zone in
  '' | /* | *..* | *[!A-Za-z0-9/_+-]*) fail "no zone's name: $zone" ;;
esac
case $when in
  [12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]\ [0-2][0-9]:[0-5][0-9]:[0-5][0-9]) ;;
  *) fail "no time of the form 'YYYY-MM-DD HH:MM:SS': $when" ;;
esac

# A zone that cannot be loaded is UTC to the tool, which would show the map in UTC.
zones=${TZDIR:-/usr/share/zoneinfo}
if [ "$(head -c 4 "$zones/$zone" 2>/dev/null)" != TZif ]; then
  fail "no zone $zone in $zones: Debian's tzdata holds the zone database, and on Debian 13" \
    "tzdata-legacy holds its legacy names, such as US/Pacific"
fi
utc=$(date -u -d "TZ=\"$zone\" $when" +%FT%T) || fail "no time $when in $zone"
here=$(dirname "$0")
file=$here/lithours
[ -f "$file" ] && [ -r "$file" ] || fail "no lithours beside $me, in $here"
# The ELF header's machine: 62 for x86-64, 183 for arm64.
case $(od -An -tu1 -j18 -N1 "$file" | tr -d ' ') in
  62) qemu=qemu-system-x86_64 package=qemu-system-x86 board= console=ttyS0 user=qemu-x86_64 ;;
  183) qemu=qemu-system-aarch64 package=qemu-system-arm board='-M virt -cpu max' \
    console=ttyAMA0 user=qemu-aarch64 ;;
  *) fail "$file is neither the x86-64 nor the arm64 file" ;;
esac

# The map's last column is the day given: its day of the month is the last figure of the
# header's second and third lines.
ends_on_the_day() {
  last=$(sed -n '2p;3p' "$1" | awk '{ printf "%s", $NF }')
  [ "$last" = "$(echo "$when" | cut -c9-10)" ] ||
    fail "the map does not end on ${when%% *}: the clock was not set" "$2"
}

if [ $way = faketime ]; then
  # Permission bits do not stop root, for whom the tool's read may write the copy.
  [ "$(id -u)" -ne 0 ] || fail "the copy is read in place: run --faketime as yourself, not as root"
  command -v faketime >/dev/null || fail "no faketime: Debian's package faketime"
  command -v $user >/dev/null || fail "no $user: Debian 12's package qemu-user"
else
  [ -f "$store" ] && [ -r "$store" ] || fail "no store file to read at $store"
  command -v $qemu >/dev/null || fail "no $qemu: Debian's package $package"
  command -v cpio >/dev/null || fail "no cpio: Debian's package cpio"
  [ -r "$kernel" ] || fail "no kernel to read at $kernel: Debian's linux-image-amd64 installs" \
    "it as /vmlinuz; examining.md says how to take the arm64 one out of linux-image-arm64"
  case $kernel in /*) ;; *) kernel=$PWD/$kernel ;; esac
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

if [ $way = faketime ]; then
  TZ=$zone faketime "$when" $user "$file" "$store" > "$work/map"
  status=$?
  [ $status -eq 0 ] || exit $status
  ends_on_the_day "$work/map" "(libfaketime reaches only a dynamically linked $user, Debian 12's)"
  cat "$work/map"
  exit
fi

image=$work/image
mkdir -p "$image/copy" "$image/usr/share/zoneinfo/$(dirname "$zone")" &&
  cp -L "$zones/$zone" "$image/usr/share/zoneinfo/$zone" &&
  cp "$file" "$image/lithours" &&
  cp "$store" "$image/copy/knowledgeC.db" || fail "could not make the machine's files in $work"
for suffix in -wal -shm; do
  if [ -e "$store$suffix" ]; then
    cp "$store$suffix" "$image/copy/knowledgeC.db$suffix" || fail "could not copy $store$suffix"
  fi
done
chmod -R u+w "$image" &&
  (cd "$image" && find . | cpio -o -H newc --quiet) > "$work/image.cpio" ||
  fail "could not make the machine's image in $work"

# The kernel unpacks the image into at most half the machine's memory, and the tool needs room
# beside it.
size=$(($(wc -c < "$work/image.cpio") / 1048576))
memory=${MACHINE_MB:-$((size * 3 + 512))}
seconds=${MACHINE_SECONDS:-900}
case $memory$seconds in
  *[!0-9]*) fail "MACHINE_MB and MACHINE_SECONDS are whole numbers: $memory, $seconds" ;;
esac
(cd "$work" && exec timeout "$seconds" $qemu $board -m "$memory" -nic none -kernel "$kernel" \
  -initrd image.cpio -rtc "base=$utc" -display none -serial file:serial -no-reboot \
  -append "console=$console loglevel=1 printk.time=0 panic=-1 rdinit=/lithours TZ=$zone -- copy/knowledgeC.db")
status=$?
[ $status -ne 124 ] || fail "the machine did not end in $seconds s (MACHINE_SECONDS)"
[ $status -eq 0 ] || fail "$qemu failed, with status $status"

# The serial line ends each line with a carriage return. The kernel writes only its emergencies
# there (loglevel=1): the tool's end, where it stops the machine, or why the machine stopped.
tr -d '\r' < "$work/serial" > "$work/lines"
awk '{ at = index($0, "Kernel panic - not syncing: ")
       if (at) { printf "%s", substr($0, 1, at - 1); exit } print }' "$work/lines" > "$work/map"
panic=$(sed -n 's/.*Kernel panic - not syncing: //p' "$work/lines" | head -n 1)
short="the machine had too little memory, $memory MB, for an image of $size MB (MACHINE_MB)"
if grep -q '^Initramfs unpacking failed' "$work/lines"; then
  fail "$short: the copy did not fit in it"
fi
case $panic in
  'Attempted to kill init! exitcode='*) ;;
  '') [ -s "$work/lines" ] || fail "the machine printed nothing: too little memory, $memory MB" \
    "(MACHINE_MB), for its kernel and an image of $size MB, or a kernel that is not for $qemu"
    fail "the machine stopped before the tool ended" ;;
  *memory*) fail "$short: $panic" ;;
  *) fail "the machine stopped: $panic" ;;
esac
code=$((${panic#*exitcode=} + 0))
if [ $((code & 127)) -ne 0 ]; then
  cat "$work/map" >&2
  fail "lithours ended by signal $((code & 127)) in the machine"
fi
status=$((code >> 8 & 255))
if [ $status -ne 0 ]; then
  cat "$work/map" >&2
  exit $status
fi
ends_on_the_day "$work/map" "in the machine"
cat "$work/map"
