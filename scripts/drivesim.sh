#!/usr/bin/env bash
# drivesim.sh: run a program with simulated CD-ROM drives, and act on them while it runs.
# A test tool (the LD_PRELOAD library of tests/drivesim); it never ships with the player.
#
#   drivesim.sh [OPTIONS] IMAGE -- COMMAND ARGS...
#       runs COMMAND with /dev/sr0 (drive D) a CD-ROM drive holding the disc image IMAGE
#       (a cue sheet, as the player reads them); "-" for an empty drive. Options:
#         --slow MS        every read command takes MS milliseconds
#         --jitter[=N]     one read in four lands up to N frames off (default 32)
#         --bad A-B[:N]    sectors A to B fail with MEDIUM ERROR (readable after N tries)
#         --spin-up MS     not ready for MS milliseconds after a disc is loaded
#         --model TEXT     the INQUIRY product name (vendor QUENDA)
#         --drive IMAGE    one more drive, /dev/sr1 and so on, holding IMAGE ("-": empty)
#         --log FILE       one line per call the drives answer
#       COMMAND gets DRIVESIM_DIR, the drives' state folder, which the commands below use.
#
#   drivesim.sh [--drive-name NAME] ACTION   (with DRIVESIM_DIR set, or --dir FOLDER)
#       eject | close            open or close the tray (as the drive's button does)
#       insert IMAGE             put IMAGE in the tray and close it; remove: take the disc out
#       pull | plug              the node vanishes, as a USB drive pulled out, and comes back
#       deny | allow             opening the node is refused with EACCES, or allowed again
#       hold | release           another program holds the drive exclusively, or lets it go
#       set KEY=VALUE...         any knob: slow, jitter, bad, spinup, product, ...
#       show                     the drive's state
#   NAME is sr0 unless given.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() {
  sed -n '2,27p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

die() {
  echo "drivesim: $*" >&2
  exit 2
}

absolute() {
  [[ $1 == - ]] && { echo ""; return; }
  [[ -e $1 ]] || die "no such image: $1"
  realpath "$1"
}

# edit FOLDER NAME KEY=VALUE...: changes the drive's file under its lock, replacing it whole.
edit() {
  local dir=$1 name=$2
  shift 2
  local file="$dir/$name.drive"
  [[ -f $file ]] || die "no drive $name in $dir"
  (
    flock 9
    local new="$file.new.$$" pair key
    cp "$file" "$new"
    for pair in "$@"; do
      key=${pair%%=*}
      grep -v "^$key=" "$new" >"$new.tmp" || true
      printf '%s\n' "$pair" >>"$new.tmp"
      mv "$new.tmp" "$new"
    done
    mv "$new" "$file"
  ) 9>"$dir/$name.lock"
}

value() {
  sed -n "s/^$2=//p" "$1" | tail -n 1
}

now_ms() {
  echo $(($(date +%s%N) / 1000000))
}

# act FOLDER NAME ACTION ARGS...
act() {
  local dir=$1 name=$2 action=$3
  shift 3
  local file="$dir/$name.drive" changes
  [[ -f $file ]] || die "no drive $name in $dir"
  changes=$(value "$file" changes)
  case $action in
    eject) edit "$dir" "$name" tray=open "changes=$((changes + 1))" ;;
    close) edit "$dir" "$name" tray=closed "loaded=$(now_ms)" "changes=$((changes + 1))" ;;
    insert)
      (($# == 1)) || die "insert needs an image"
      edit "$dir" "$name" "image=$(absolute "$1")" tray=closed "loaded=$(now_ms)" "changes=$((changes + 1))" ;;
    remove) edit "$dir" "$name" image= "changes=$((changes + 1))" ;;
    pull) edit "$dir" "$name" present=0 ;;
    plug) edit "$dir" "$name" present=1 ;;
    deny) edit "$dir" "$name" denied=1 ;;
    allow) edit "$dir" "$name" denied=0 ;;
    hold) edit "$dir" "$name" held=1 ;;
    release) edit "$dir" "$name" held=0 ;;
    set) (($# > 0)) || die "set needs KEY=VALUE"; edit "$dir" "$name" "$@" ;;
    show) cat "$file" ;;
    *) die "unknown action $action" ;;
  esac
}

# new_drive FOLDER NAME IMAGE KNOBS...
new_drive() {
  local dir=$1 name=$2 image=$3
  shift 3
  {
    printf 'node=/dev/%s\nimage=%s\ntray=closed\npresent=1\nloaded=%s\nchanges=0\nseen=0\n' \
      "$name" "$image" "$(now_ms)"
    printf '%s\n' "$@"
  } >"$dir/$name.drive"
}

library() {
  local lib=${DRIVESIM_LIBRARY:-$root/build/tests/drivesim/libquenda-drivesim.so}
  [[ -f $lib ]] || die "the simulator is not built: $lib (cmake --build build --target quenda_drivesim)"
  echo "$lib"
}

run() {
  local knobs=() more=() log= dir status image
  while (($# > 0)); do
    case $1 in
      --slow) knobs+=("slow=${2:?--slow needs MS}"); shift 2 ;;
      --jitter) knobs+=(jitter=32); shift ;;
      --jitter=*) knobs+=("jitter=${1#--jitter=}"); shift ;;
      --bad) knobs+=("bad=${2:?--bad needs A-B}"); shift 2 ;;
      --spin-up) knobs+=("spinup=${2:?--spin-up needs MS}"); shift 2 ;;
      --model) knobs+=("product=${2:?--model needs TEXT}"); shift 2 ;;
      --drive) more+=("${2:?--drive needs an image}"); shift 2 ;;
      --log) log=$(realpath -m "${2:?--log needs a file}"); shift 2 ;;
      -h|--help) usage ;;
      --) die "IMAGE comes before --" ;;
      -*) die "unknown option $1" ;;
      *) break ;;
    esac
  done
  (($# >= 3)) && [[ $2 == -- ]] || usage
  image=$(absolute "$1")
  shift 2
  dir=$(mktemp -d "${TMPDIR:-/tmp}/drivesim.XXXXXX")
  new_drive "$dir" sr0 "$image" "${knobs[@]}"
  local i=1 extra
  for extra in "${more[@]}"; do
    new_drive "$dir" "sr$i" "$(absolute "$extra")" "product=SimDrive CD-ROM $((i + 1))"
    i=$((i + 1))
  done
  echo "drivesim: drives in $dir (DRIVESIM_DIR)" >&2
  status=0
  DRIVESIM_DIR=$dir DRIVESIM_LOG=$log LD_PRELOAD="$(library)${LD_PRELOAD:+:$LD_PRELOAD}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$@" || status=$?
  rm -rf "$dir"
  return "$status"
}

(($# > 0)) || usage
name=sr0
dir=${DRIVESIM_DIR:-}
while (($# > 0)); do
  case $1 in
    --drive-name) name=${2:?--drive-name needs NAME}; shift 2 ;;
    --dir) dir=${2:?--dir needs FOLDER}; shift 2 ;;
    *) break ;;
  esac
done
case ${1:-} in
  eject|close|insert|remove|pull|plug|deny|allow|hold|release|set|show)
    [[ -n $dir ]] || die "no drives: run inside drivesim.sh, or give --dir FOLDER"
    act "$dir" "$name" "$@" ;;
  *) run "$@" ;;
esac
