#!/usr/bin/env bash
# Checks each library's dynamic symbols (C++ names without parameters) against
# its expected list, and that it stays mapped until exit and binds to itself.
# Arguments: pairs of library and expected list.
set -euo pipefail
fail=0
while [[ $# -ge 2 ]]; do
  library=$1
  expected=$2
  shift 2
  actual=$(nm -D --defined-only "$library" | awk '{print $3}' | c++filt -p | sort)
  wanted=$(sort "$expected")
  if [[ "$actual" != "$wanted" ]]; then
    echo "$library: exported symbols differ from $expected:"
    diff <(echo "$wanted") <(echo "$actual") || true
    fail=1
  fi
  dynamic=$(readelf -d "$library")
  echo "$dynamic" | grep -q 'NODELETE' || { echo "$library: not linked with -z nodelete"; fail=1; }
  echo "$dynamic" | grep -qE '\(FLAGS\).*SYMBOLIC|\(SYMBOLIC\)' || { echo "$library: not linked with -Bsymbolic"; fail=1; }
done
exit $fail
