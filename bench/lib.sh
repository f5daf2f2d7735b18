# Shared parts of the benchmark scripts: real data to measure on, file systems to measure on,
# whole-process timing of interleaved runs, and the check that compared commands agree.
# Source it from a benchmark's `run` script: . "$(dirname "$0")/../lib.sh"
export LC_ALL=C   # decimal points in the times

# bench_real_data BUILD_DIR OUT BYTES: OUT gets BYTES of real data, the same bytes on every
# machine with the same packages: the build's own programs and the system's shared libraries
# (machine code) interleaved with the system's text documentation, in a fixed order.
bench_real_data() {
  local build=$1 out=$2 bytes=$3
  local list
  list="$(mktemp)"
  {
    find "$build/bin" -maxdepth 1 -type f -perm -u+x | sort
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -size +16k | sort
    find /usr/share/common-licenses /usr/share/doc -type f ! -name '*.gz' -size +2k | sort | head -2000
  } | awk '{ line[NR] = $0 } END { n = NR; h = int(n / 2); for (i = 1; i <= h; i++) { print line[i]; print line[n - i + 1] } if (n % 2) print line[h + 1] }' >"$list"
  # Repeated until there is enough; head cuts it to the size asked for.
  { while :; do xargs -d '\n' cat <"$list" || break; done; } 2>/dev/null | head -c "$bytes" >"$out"
  rm -f "$list"
  [ "$(stat -c %s "$out")" -eq "$bytes" ] || { echo "bench: could not make $bytes bytes of real data" >&2; return 1; }
}

# bench_file_systems: the folders to measure on, one per line as "NAME PATH": tmpfs
# (/dev/shm) and the disk file system of BENCH_DISK_DIR
# (default /var/tmp). A file system that is missing or read-only is left out.
bench_file_systems() {
  local shm=/dev/shm disk=${BENCH_DISK_DIR:-/var/tmp}
  [ -d "$shm" ] && [ -w "$shm" ] && echo "tmpfs $shm"
  [ -d "$disk" ] && [ -w "$disk" ] && echo "$(findmnt -n -o FSTYPE -T "$disk") $disk"
}

# bench_cpu_sets: the CPU lists to measure with, one per line as "COUNT LIST": 1, 2 and all
# of the CPUs this process may use.
bench_cpu_sets() {
  local all
  all="$(taskset -pc $$ | sed 's/.*: //')"
  local cpus
  cpus=($(echo "$all" | tr ',' '\n' | awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }'))
  echo "1 ${cpus[0]}"
  [ ${#cpus[@]} -ge 2 ] && echo "2 ${cpus[0]},${cpus[1]}"
  echo "${#cpus[@]} $all"
}

# bench_time OUT COMMAND...: runs one whole process and appends "SECONDS PEAK_KIB" to the file
# OUT: the wall-clock time to the microsecond (bash's clock, read around the process) and the
# peak memory (/usr/bin/time). The command's own output goes to OUT.stdout, its errors to
# OUT.stderr; a failed command ends the benchmark with what it said.
bench_time() {
  local out=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$out.time" "$@" >"$out.stdout" 2>"$out.stderr" </dev/null || {
    echo "bench: failed: $*" >&2
    tail -20 "$out.stderr" >&2
    return 1
  }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v peak="$(tail -1 "$out.time")" 'BEGIN { printf "%.6f %d\n", e - s, peak }' >>"$out"
}

# bench_stats FILE: "MEDIAN MIN MAX PEAK_KIB" of the "SECONDS PEAK_KIB" lines of FILE.
bench_stats() {
  sort -n "$1" | awk '{ t[NR] = $1; if ($2 > peak) peak = $2 }
    END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.4f %.4f %.4f %d\n", m, t[1], t[NR], peak }'
}

# bench_same WHAT A B: ends the benchmark unless the files or directory trees A and B hold the
# same names and bytes; a ratio of two commands that did different work means nothing.
bench_same() {
  local what=$1 a=$2 b=$3
  if ! diff -r --no-dereference -q "$a" "$b" >/dev/null; then
    echo "bench: $what: the compared commands did not produce the same result:" >&2
    diff -r --no-dereference -q "$a" "$b" | head -20 >&2
    return 1
  fi
}
