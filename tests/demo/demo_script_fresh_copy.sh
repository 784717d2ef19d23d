#!/usr/bin/env bash
# demo_script_fresh_copy.sh <source tree> <built tree>
# scripts/demo itself, from a copy of the sources without build/ as a fresh
# clone has them: it configures build/demo and runs there. The programs come
# from the built tree (ZK_DEMO_PROGRAMS), so that nothing is built twice.
set -euo pipefail
source=$1 built=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-demo-copy.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work" -xf -
[[ ! -e $work/build ]] || { echo "the copy has a build folder"; exit 1; }

status=0
output=$(ZK_DEMO_PROGRAMS=$built "$work/scripts/demo" --seconds 1 2>&1) || status=$?
echo "$output"
[[ $status -eq 0 ]] || { echo "scripts/demo exited with $status"; exit 1; }
[[ -s $work/build/demo/CMakeCache.txt ]] || { echo "build/demo was not configured"; exit 1; }
[[ -s $work/build/demo/work/user/zorek_daq.dat ]] || { echo "no configuration in build/demo/work"; exit 1; }
[[ $(grep -cE '^  [1-9][0-9]* frames,' <<<"$output") -eq 2 ]] || { echo "not both devices streamed"; exit 1; }
echo "scripts/demo runs on a fresh copy"
