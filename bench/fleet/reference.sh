#!/usr/bin/env bash
# The fleet benchmark's reference: VIDBATCH.EXE on one machine after the other, from a shell
# loop, as an administrator without Ansible would run it. Each line of LIST is a machine
# directory (whose drive A holds the medium) and the switches of its adapter.
# Usage: bench/fleet/reference.sh LIST
set -euo pipefail
while read -r machine switches; do
  # shellcheck disable=SC2086  # the switches are words
  (cd "$machine" && KYR_MACHINE="$machine" KYR_CONSOLE=none \
    "$machine/drive_c/KYR/INSTALL/VIDBATCH.EXE" $switches '/S:A:\' </dev/null)
done <"${1:?usage: bench/fleet/reference.sh LIST}"
