#!/usr/bin/env bash
# Checks the driver library's dynamic symbols, binding, run path and needed libraries.
set -euo pipefail
library=$1
expected=$2
fail=0

actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
wanted=$(sort "$expected")
if [[ "$actual" != "$wanted" ]]; then
  echo "exported symbols differ from the expected list:"
  diff <(echo "$wanted") <(echo "$actual") || true
  fail=1
fi
if echo "$actual" | grep -vE '^(Zk_[A-Za-z_]+|library_slave)$' | grep -q .; then
  echo "symbols other than Zk_* and library_slave are exported"
  fail=1
fi

dynamic=$(readelf -d "$library")
echo "$dynamic" | grep -qE '\(FLAGS\).*SYMBOLIC|\(SYMBOLIC\)' || { echo "not linked with -Bsymbolic"; fail=1; }
echo "$dynamic" | grep -qE '\(RUNPATH\).*\[\$ORIGIN' || { echo "no RUNPATH built on \$ORIGIN"; fail=1; }
echo "$dynamic" | grep -q '(RPATH)' && { echo "old-style RPATH present"; fail=1; }
# Loading Qt would cost the attach more than all the rest; only the dialog module needs it.
qt_needed=$(grep '(NEEDED)' <<<"$dynamic" | grep -i 'libQt' || true)
[[ -z "$qt_needed" ]] || { echo "the driver library needs Qt:"; echo "$qt_needed"; fail=1; }
qt_loaded=$(ldd "$library" | grep -i 'libQt' || true)
[[ -z "$qt_loaded" ]] || { echo "the driver library brings Qt in:"; echo "$qt_loaded"; fail=1; }
exit $fail
