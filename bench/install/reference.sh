#!/usr/bin/env bash
# The plainest version of the benchmark's install: the target directories made once, one cp
# or zcat per file, sed for the edits, nothing flushed.
# Usage: reference.sh MACHINE_DIR FILE_LIST
set -euo pipefail
machine=$1
c="$machine/drive_c"
target="$c/KYR/BENCH"
mkdir -p "$target/D1" "$target/D2"
while read -r tool source name; do
  if [ "$tool" = zcat ]; then
    zcat "$source" >"$target/$name"
  else
    cp "$source" "$target/$name"
  fi
done <"$2"
[ -e "$c/AUTOEXEC.BAT" ] && autoexec_was_there=1 || autoexec_was_there=0
for disk in 1 2; do
  line="DEVICE=C:\\KYR\\BENCH\\D$disk\\BENCHD$disk.SYS"
  grep -qixF "$line" "$c/CONFIG.SYS" || printf '%s\r\n' "$line" >>"$c/CONFIG.SYS"
  grep -qi "^SET BENCH_DISK$disk=" "$c/CONFIG.SYS" &&
    sed -i "s/^SET BENCH_DISK$disk=.*/SET BENCH_DISK$disk=INSTALLED\r/I" "$c/CONFIG.SYS" ||
    printf 'SET BENCH_DISK%s=INSTALLED\r\n' "$disk" >>"$c/CONFIG.SYS"
  touch "$c/AUTOEXEC.BAT"
  grep -qi "^SET BENCH_AUTO$disk=" "$c/AUTOEXEC.BAT" ||
    printf 'SET BENCH_AUTO%s=INSTALLED\r\n' "$disk" >>"$c/AUTOEXEC.BAT"
  # [bench] is the file's last section: the new key goes after its last line.
  sed -i "\$a disk$disk.drv=BENCH$disk.DRV\r" "$c/KYR/MDOS/WINKYR/SYSTEM.INI"
done
# A new AUTOEXEC.BAT ends with an end-of-file mark.
[ "$autoexec_was_there" = 1 ] || printf '\032' >>"$c/AUTOEXEC.BAT"
# The record of the display installed, a binary profile: the same bytes every time, kept
# beside the file list.
cp "$(dirname "$2")/REINSTAL.INI" "$c/KYR/INSTALL/REINSTAL.INI"
