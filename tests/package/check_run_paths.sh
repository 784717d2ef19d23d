#!/usr/bin/env bash
# check_run_paths.sh <directory>...: no shared object or program under the
# directories has an empty element in its run path (DT_RUNPATH or DT_RPATH):
# the system loader reads one as the current directory.
set -uo pipefail
checked=0 status=0
while IFS= read -r -d '' file; do
  [[ $(head -c4 "$file" 2> /dev/null) == $'\x7fELF' ]] || continue
  dynamic=$(readelf -d "$file" 2> /dev/null) || continue
  while IFS= read -r path; do
    checked=$((checked + 1))
    if [[ -z $path || $path == :* || $path == *: || $path == *::* ]]; then
      echo "empty run path element in $file: [$path]"
      status=1
    fi
  done < <(sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p' <<<"$dynamic")
done < <(find "$@" -type f \( -name '*.so' -o -name '*.so.*' -o -perm -u+x \) -print0)
if [[ $checked -eq 0 ]]; then
  echo "no run path found under $*"
  exit 1
fi
[[ $status -eq 0 ]] && echo "$checked run paths without empty elements"
exit $status
