#!/usr/bin/env bash
# demo_smoke.sh <configure step> <demo> <leave-running program> <fixture>
set -euo pipefail
configure=$1 demo=$2 leave_running=$3 fixture=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user" "$work/system" "$work/runtime"
export ZOREK_LYN36_USER_DIR=$work/user ZOREK_LYN36_SYSTEM_DIR=$work/system
export ZOREK_VIRTUAL_RUNTIME_DIR=$work/runtime ZOREK_VIRTUAL_HARDWARE=$fixture
cd "$work"

# The configuration step refuses to write without the override.
if env -u ZOREK_LYN36_USER_DIR "$configure" > /dev/null 2>&1; then
  echo "the configuration step ran without ZOREK_LYN36_USER_DIR"; exit 1
fi
# Before it, the demo says what to run.
if said=$("$demo" --seconds 1 2>&1) || ! grep -q 'run the configuration step' <<<"$said"; then
  echo "$said"; echo "the demo did not send an empty configuration to the configuration step"; exit 1
fi
"$configure"

output=$("$demo" --seconds 1)
echo "$output"
# English, with the one decoded error in both languages; no line past 80 columns.
for expected in 'English: Zk_Init_Driver: wrong name' 'Czech:   Zk_Init_Driver: chyb' 'card1 .* serial none'; do
  grep -q "$expected" <<<"$output" || { echo "missing: $expected"; exit 1; }
done
long=$(awk 'length($0) > 80' <<<"$output")
[[ -z $long ]] || { echo "$long"; echo "lines wider than 80 columns"; exit 1; }
opened=$(grep -c ' handle [0-9]*, state 2' <<<"$output" || true)
[[ $opened -eq 2 ]] || { echo "expected both devices open, saw $opened"; exit 1; }
# Counts, never rates: every device delivered frames.
while read -r frames; do
  [[ $frames -gt 0 ]] || { echo "a device delivered no frames"; exit 1; }
done < <(grep -oE '^  [0-9]+ frames,' <<<"$output" | grep -oE '[0-9]+')
[[ $(grep -cE '^  [0-9]+ frames,' <<<"$output") -eq 2 ]] || { echo "missing stream summaries"; exit 1; }

status=0
"$demo" --bogus > /dev/null 2>&1 || status=$?
[[ $status -eq 2 ]] || { echo "an unknown option gave exit status $status, not 2"; exit 1; }

"$leave_running"
echo "demo smoke run OK"
