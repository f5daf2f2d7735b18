#!/usr/bin/env bash
# Whole-install benchmark: VIDBATCH.EXE installing a medium of driver files against
# reference.sh, a shell script doing the same work the plainest way (one cp or zcat per file
# into directories made once, sed for the edits, no flushing). Both are whole processes on a
# fresh copy of the same machine, run in turn (installer, script, installer, ...); before a
# ratio is reported every file of the two machines (the install log and the run result aside)
# must agree byte for byte.
#
# Media: COUNT driver files cut from real data (bench_real_data), every other one packed, on
# two disks whose profiles also edit CONFIG.SYS, AUTOEXEC.BAT and SYSTEM.INI; two size mixes:
# "log" (1 KiB to 1 MiB on a log scale) and "small" (1 to 16 KiB). Measured on tmpfs and on
# the disk file system (bench_file_systems).
#
# Usage: bench/install/run BUILD_DIR
#   BENCH_INSTALL_CASES  "MIX:COUNT ..." (default: small:200 small:2000 small:20000 log:200 log:2000)
#   BENCH_RUNS           runs of each side (default 3; 1 for 20,000 files or more)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: bench/install/run BUILD_DIR}" && pwd)"
. "$here/../lib.sh"
bin="$build/bin"
cases=(${BENCH_INSTALL_CASES:-small:200 small:2000 small:20000 log:200 log:2000})

# Writes the sizes in bytes of COUNT files of a mix, one a line.
sizes() {
  local mix=$1 count=$2
  awk -v mix="$mix" -v n="$count" 'BEGIN {
    for (i = 0; i < n; i++) {
      if (mix == "log") kib = 1024 ^ ((i % 97) / 96)
      else kib = 1 + (i * 7) % 16
      printf "%d\n", kib * 1024
    } }'
}

# One medium of COUNT files in DIR: medium/ (drive D), reference/ (the gzip copies and the
# reference's file list) and machine/ (the machine before the install).
make_medium() {
  local mix=$1 count=$2 dir=$3
  rm -rf "$dir"
  mkdir -p "$dir/files" "$dir/medium/DRV/DISK1" "$dir/medium/DRV/DISK2" "$dir/reference"
  sizes "$mix" "$count" >"$dir/sizes.txt"
  bench_real_data "$build" "$dir/data.bin" "$(awk '{ t += $1 } END { print t }' "$dir/sizes.txt")"
  # Cut in order from the one stream of real data.
  python3 - "$dir/data.bin" "$dir/sizes.txt" "$dir/files" <<'PY'
import sys
data = open(sys.argv[1], 'rb')
for i, line in enumerate(open(sys.argv[2])):
    with open('%s/F%05d.DLL' % (sys.argv[3], i), 'wb') as out:
        out.write(data.read(int(line)))
PY
  rm -f "$dir/data.bin"
  local disk n name base profile
  for disk in 1 2; do
    printf ':KEY\r\nBENCHKEY%s\r\n:TITLE\r\nBenchmark disk %s\r\n:FILES\r\n' "$disk" "$disk" \
      >"$dir/medium/DRV/DISK$disk/BENCH.DSP"
  done
  : >"$dir/reference/files.txt"
  for ((n = 0; n < count; n++)); do
    name=$(printf 'F%05d.DLL' "$n")
    base=${name%.DLL}
    disk=$((n % 4 < 2 ? 1 : 2))
    profile="$dir/medium/DRV/DISK$disk/BENCH.DSP"
    if [ $((n % 2)) -eq 0 ]; then
      "$bin/kyrpack" "$dir/medium/DRV/DISK$disk/$base.DL_" "$name=$dir/files/$name" >/dev/null
      gzip -c -6 "$dir/files/$name" >"$dir/reference/$name.gz"
      printf '%s.DL_ C:\\KYR\\BENCH\\D%s\r\n' "$base" "$disk" >>"$profile"
      echo "zcat $dir/reference/$name.gz D$disk/$name" >>"$dir/reference/files.txt"
    else
      cp "$dir/files/$name" "$dir/medium/DRV/DISK$disk/$name"
      printf '%s C:\\KYR\\BENCH\\D%s\r\n' "$name" "$disk" >>"$profile"
      echo "cp $dir/medium/DRV/DISK$disk/$name D$disk/$name" >>"$dir/reference/files.txt"
    fi
  done
  for disk in 1 2; do
    printf ':CONFIG\r\nDEVICE=C:\\KYR\\BENCH\\D%s\\BENCHD%s.SYS\r\nSET BENCH_DISK%s=INSTALLED\r\n' \
      "$disk" "$disk" "$disk" >>"$dir/medium/DRV/DISK$disk/BENCH.DSP"
    printf ':AUTO_EXEC\r\nSET BENCH_AUTO%s=INSTALLED\r\n' "$disk" >>"$dir/medium/DRV/DISK$disk/BENCH.DSP"
    printf ':WININI\r\nSYSTEM.INI\r\nbench disk%s.drv BENCH%s.DRV\r\n' "$disk" "$disk" \
      >>"$dir/medium/DRV/DISK$disk/BENCH.DSP"
  done
  rm -rf "$dir/files"

  # The machine: drive D is the medium, shared by every copy of the machine.
  "$bin/kyrmachine" create "$dir/machine" >/dev/null
  printf '\n[drives.D]\npath = "%s"\ntype = "fixed"\n' "$dir/medium" >>"$dir/machine/machine.conf"
  printf '%s\n' '* The benchmark catalogue: one VGA adapter whose drivers come on two disks.' \
    'BENCH1 "" VGA 0 2' \
    '    BENCHKEY1 "" "BENCH 1" DISK1 ""' \
    '    BENCHKEY2 "" "BENCH 2" DISK2 ""' >"$dir/machine/drive_c/KYR/INSTALL/BENCH.DSC"
  mkdir -p "$dir/machine/drive_c/KYR/MDOS/WINKYR"
  printf '[boot]\r\nshell=progman.exe\r\n[bench]\r\nold.drv=OLD.DRV\r\n' \
    >"$dir/machine/drive_c/KYR/MDOS/WINKYR/SYSTEM.INI"
  # The record of the display installed is a binary profile that the script writes as it is:
  # its bytes come from one install of a medium with the same profiles and no files.
  local probe="$dir/probe"
  cp -a "$dir/machine" "$probe"
  mkdir -p "$probe/medium/DRV/DISK1" "$probe/medium/DRV/DISK2"
  for disk in 1 2; do
    sed -n '/^:FILES/,/^:CONFIG/!p; /^:CONFIG/p' "$dir/medium/DRV/DISK$disk/BENCH.DSP" \
      | sed '/^:FILES/d' >"$probe/medium/DRV/DISK$disk/BENCH.DSP"
  done
  sed -i "s|path = \"$dir/medium\"|path = \"$probe/medium\"|" "$probe/machine.conf"
  KYR_MACHINE="$probe" KYR_CONSOLE=none "$probe/drive_c/KYR/INSTALL/VIDBATCH.EXE" /PK:VGA /SK:None '/S:D:\DRV' \
    >/dev/null </dev/null
  cp "$probe/drive_c/KYR/INSTALL/REINSTAL.INI" "$dir/reference/REINSTAL.INI"
  rm -rf "$probe"
}

# What the install writes besides the machine's files: its log and its run result, and the
# host layer's lock files (hidden entries no KYR program sees).
drop_run_records() {
  rm -f "$1/drive_c/KYR/INSTALL/VIDMOUNT.LOG" "$1/drive_c/KYR/INSTALL/VIDMOUNT.JSON"
  rm -rf "$1/.run"
  find "$1" -name '.*.lock' -delete
}

make_medium "$2" "$3" "$4"
