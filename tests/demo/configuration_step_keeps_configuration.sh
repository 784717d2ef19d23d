#!/usr/bin/env bash
# configuration_step_keeps_configuration.sh <configuration step> <demo fixture>
# Over a good configuration, a configuration step that finds no device writes
# nothing, says why (the virtual hardware's own words where it has them) and
# exits 1.
set -euo pipefail
configure=$1 fixture=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-configure.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user" "$work/system" "$work/runtime"
export ZOREK_LYN36_USER_DIR=$work/user ZOREK_LYN36_SYSTEM_DIR=$work/system ZOREK_VIRTUAL_RUNTIME_DIR=$work/runtime
cd "$work"

ZOREK_VIRTUAL_HARDWARE=$fixture "$configure" > /dev/null
(cd user && sha256sum zorek_daq.dat zorek_daq.cfg) > good.sha256

printf 'modules:\n  - model: weno-8257\n    serial: A1\n  - model: weno-9999\n    serial: W1\n' > bad_model.yaml
printf 'cards: [\n' > broken.yaml
printf 'cards: []\nmodules: []\n' > empty.yaml

# fixture | what the step must say
while IFS='|' read -r hardware expected; do
  status=0
  said=$(ZOREK_VIRTUAL_HARDWARE=$work/$hardware "$configure" 2>&1) || status=$?
  [[ $status -eq 1 ]] || { echo "$said"; echo "$hardware: exit status $status, not 1"; exit 1; }
  grep -qF "$expected" <<<"$said" || { echo "$said"; echo "$hardware: no '$expected'"; exit 1; }
  (cd user && sha256sum --quiet -c ../good.sha256) || { echo "$hardware: the configuration changed"; exit 1; }
  [[ $(ls user | wc -l) -eq 2 ]] || { ls user; echo "$hardware: files were added"; exit 1; }
done <<'CASES'
bad_model.yaml|bad_model.yaml:4: unknown module model 'weno-9999'
broken.yaml|broken.yaml:2:
empty.yaml|the buses hold no device
missing.yaml|missing.yaml: cannot read
CASES
echo "the configuration step keeps a good configuration"
