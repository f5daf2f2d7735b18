#!/usr/bin/env bash
# The naive version of the benchmark's install: one cp or zcat per file, sed for the edits.
# Usage: reference.sh MACHINE_DIR FILE_LIST
set -euo pipefail
machine=$1
c="$machine/drive_c"
target="$c/KYR/BENCH"
while read -r tool source name; do
  mkdir -p "$target/$(dirname "$name")"
  if [ "$tool" = zcat ]; then
    zcat "$source" > "$target/$name"
  else
    cp "$source" "$target/$name"
  fi
done < "$2"
for disk in 1 2; do
  line="DEVICE=C:\\KYR\\BENCH\\D$disk\\BENCHD$disk.SYS"
  grep -qixF "$line" "$c/CONFIG.SYS" || printf '%s\r\n' "$line" >> "$c/CONFIG.SYS"
  grep -qi "^SET BENCH_DISK$disk=" "$c/CONFIG.SYS" &&
    sed -i "s/^SET BENCH_DISK$disk=.*/SET BENCH_DISK$disk=INSTALLED\r/I" "$c/CONFIG.SYS" ||
    printf 'SET BENCH_DISK%s=INSTALLED\r\n' "$disk" >> "$c/CONFIG.SYS"
  touch "$c/AUTOEXEC.BAT"
  grep -qi "^SET BENCH_AUTO$disk=" "$c/AUTOEXEC.BAT" ||
    printf 'SET BENCH_AUTO%s=INSTALLED\r\n' "$disk" >> "$c/AUTOEXEC.BAT"
  sed -i "/^\[bench\]/a disk$disk.drv=BENCH$disk.DRV\r" "$c/KYR/MDOS/WINKYR/SYSTEM.INI"
done
