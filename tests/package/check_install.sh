#!/usr/bin/env bash
# check_install.sh <cmake> <build dir> <examples dir> <configuration step> <fixture> <planted D2XX library> <planted host>
set -euo pipefail
cmake=$1 build=$2 examples=$3 configure=$4 fixture=$5 planted=$6 planted_host=$7
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"
libdir=$(dirname "$(find "$prefix" -name 'libzorek_lyn36.so.*.*.*' | head -1)")

# The layout, and nothing test-only.
expected=(
  "include/zorek_lyn36.h"
  "${libdir#$prefix/}/libzorek_lyn36.so"
  "${libdir#$prefix/}/pkgconfig/zorek_lyn36.pc"
  "${libdir#$prefix/}/zorek_lyn36/libftd2xx.so"
  "${libdir#$prefix/}/zorek_lyn36/libzorek_ox9162.so"
  "${libdir#$prefix/}/zorek_lyn36/libzorek_ox952.so"
  "${libdir#$prefix/}/zorek_lyn36/libzorek_sim.so"
  "${libdir#$prefix/}/zorek_lyn36/libzorek_lyn36_widgets.so"
  "${libdir#$prefix/}/zorek_lyn36/libzorek_lyn36_lock.so"
  "${libdir#$prefix/}/cmake/zorek_lyn36/zorek_lyn36-config.cmake"
  "${libdir#$prefix/}/cmake/zorek_lyn36/zorek_lyn36-config-version.cmake"
)
for file in "${expected[@]}"; do
  [[ -e "$prefix/$file" ]] || { echo "missing: $file"; exit 1; }
done
# No sub-driver copy unless asked for.
if find "$prefix" -name 'libzorek_lyn36_*' | grep -vE '/libzorek_lyn36_(lock|widgets)\.so$'; then
  echo "a sub-driver copy was installed"; exit 1
fi
# The tester program is not test-only: the administration program starts it.
if find "$prefix" | grep -v '/libexec/zorek_lyn36/tester$' | grep -Ei 'test|bench|variant|demo|fixture'; then
  echo "test-only files were installed"; exit 1
fi
tester=$(find "$prefix" -path '*/libexec/zorek_lyn36/tester' -type f | head -1)
[[ -n $tester ]] || { echo "tester missing"; exit 1; }
tester_libraries=$(ldd "$tester")
grep -q 'not found' <<<"$tester_libraries" && { echo "$tester_libraries"; echo "tester misses a library"; exit 1; }
tester_driver=$(sed -n 's/.*libzorek_lyn36\.so\.[0-9]* => \(.*\) (0x.*/\1/p' <<<"$tester_libraries")
[[ -n $tester_driver && $(realpath "$tester_driver") == $(realpath "$libdir"/libzorek_lyn36.so.[0-9]) ]] ||
  { echo "$tester_libraries"; echo "tester does not find the installed driver library"; exit 1; }
dynamic=$(readelf -d "$libdir"/libzorek_lyn36.so.*.*.*)
grep -q 'SONAME.*\[libzorek_lyn36\.so\.3\]' <<<"$dynamic" || { echo "wrong soname"; exit 1; }
grep -q 'RUNPATH.*\[\$ORIGIN/zorek_lyn36:\$ORIGIN\]' <<<"$dynamic" || { echo "wrong runpath"; exit 1; }
"$(dirname "$0")"/check_run_paths.sh "$prefix" > /dev/null || { "$(dirname "$0")"/check_run_paths.sh "$prefix"; exit 1; }
# The one process-wide lock of the device lists, from the private directory.
grep -q 'NEEDED.*\[libzorek_lyn36_lock\.so\]' <<<"$dynamic" || { echo "the lock library is not needed"; exit 1; }
grep -q 'SONAME.*\[libzorek_lyn36_lock\.so\]' <<<"$(readelf -d "$libdir/zorek_lyn36/libzorek_lyn36_lock.so")" ||
  { echo "wrong soname of the lock library"; exit 1; }
# Qt is loaded only with a dialog, by the widget module.
grep -qi 'NEEDED.*libQt' <<<"$dynamic" && { echo "the driver library needs Qt at load"; exit 1; }
loaded=$(ldd "$libdir"/libzorek_lyn36.so.*.*.*)
grep -qi 'libQt' <<<"$loaded" && { echo "the driver library brings Qt in at load"; exit 1; }

# The administration program, where the driver library looks for it, finding
# the outside libraries through its run path; it never loads the driver library.
admin=$(find "$prefix" -path '*/zorek_lyn36/admin' -type f | head -1)
[[ -n $admin && $admin == "$prefix"/*libexec*/zorek_lyn36/admin ]] || { echo "admin missing: $admin"; exit 1; }
admin_runpath=$(readelf -d "$admin" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
[[ $admin_runpath == "\$ORIGIN:\$ORIGIN/$(realpath --relative-to="$(dirname "$admin")" "$libdir/zorek_lyn36")" ]] ||
  { echo "admin run path $admin_runpath"; exit 1; }
admin_libraries=$(ldd "$admin")
grep -q 'not found' <<<"$admin_libraries" && { echo "$admin_libraries"; echo "admin misses a library"; exit 1; }
grep -q 'libzorek_lyn36\.so' <<<"$admin_libraries" && { echo "admin loads the driver library"; exit 1; }

# A run needs its own configuration and lock directories, and the demo's
# virtual hardware, configured by the demo's configuration step.
mkdir -p "$work/user" "$work/system" "$work/runtime"
export ZOREK_LYN36_USER_DIR=$work/user ZOREK_LYN36_SYSTEM_DIR=$work/system ZOREK_VIRTUAL_RUNTIME_DIR=$work/runtime
export ZOREK_VIRTUAL_HARDWARE=$fixture
unset LD_LIBRARY_PATH
(cd "$work" && "$configure" > /dev/null)

run_example() {
  # All three outside libraries answer, and the first alias streams.
  local output status=0
  output=$(cd "$work" && "$1" 2>&1) || status=$?
  for select in 0 1 2; do
    grep -q "outside library $select:" <<<"$output" || { echo "$output"; echo "select $select failed"; exit 1; }
  done
  grep -qE '^[1-9][0-9]* samples' <<<"$output" || { echo "$output"; echo "no samples"; exit 1; }
  [[ $status -eq 0 ]] || { echo "$output"; echo "exit status $status"; exit 1; }
}

# An application started in a directory holding a planted D2XX library, with
# an empty element in LD_LIBRARY_PATH (the current directory): the installed
# driver library loads the private directory's own, by its path.
mkdir "$work/planted"
cp "$planted" "$work/planted/libftd2xx.so"
output=$(cd "$work/planted" && LD_LIBRARY_PATH=:/nonexistent "$planted_host" "$(realpath "$libdir"/libzorek_lyn36.so)") ||
  { echo "$output"; echo "the driver library did not load beside a planted library"; exit 1; }
[[ ! -e $work/planted/planted_ftd2xx_ran ]] || { echo "$output"; echo "the planted D2XX library was loaded"; exit 1; }
[[ $output == "loaded $(realpath "$libdir")/zorek_lyn36/libftd2xx.so" ]] ||
  { echo "$output"; echo "not the private directory's D2XX library"; exit 1; }

# CMake package.
"$cmake" -S "$examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" > "$work/cmake.log"
"$cmake" --build "$work/cmake-build" > "$work/cmake-build.log"
run_example "$work/cmake-build/acquire"

# The library's Czech error texts reach the terminal in its own encoding:
# UTF-8 as such, plain ASCII as look-alikes, never raw Windows-1250 bytes.
while read -r locale expected; do
  output=$(cd "$work" && LC_ALL=$locale "$work/cmake-build/acquire" nosuch 2>&1) && { echo "nosuch opened"; exit 1; }
  grep -q "(Zk_Get_Info_DeviceName: $expected)" <<<"$output" || { echo "$output"; echo "unreadable under $locale"; exit 1; }
  if [[ $locale == C ]] && LC_ALL=C grep -q "$(printf '[\x80-\xff]')" <<<"$output"; then
    echo "$output"; echo "bytes beyond ASCII under C"; exit 1
  fi
done <<'CASES'
C.UTF-8 chybný název
C chyb.*n.*zev
CASES

# Without a display the installed library says so and starts nothing.
cat > "$work/administrate.c" <<'SOURCE'
#include <stdio.h>
#include <zorek_lyn36.h>
int main(void) {
    int result = Zk_Visual_Administrate();
    printf("%d\n", result);
    return result != 0;
}
SOURCE
"${CC:-cc}" -I"$prefix/include" "$work/administrate.c" -L"$libdir" -lzorek_lyn36 -Wl,-rpath,"$libdir" \
  -o "$work/administrate"
mkdir "$work/empty"
output=$(cd "$work/empty" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$work/administrate") &&
  { echo "$output"; echo "Zk_Visual_Administrate succeeded without a display"; exit 1; }
[[ $output == 40003 ]] || { echo "Zk_Visual_Administrate: $output"; exit 1; }

# pkg-config and the Makefile, which writes only into the directory it is given.
if ! command -v pkg-config > /dev/null; then
  echo "pkg-config is not installed; the Makefile build is skipped"
  exit 77
fi
mkdir "$work/example-source"
cp "$examples/acquire.c" "$examples/Makefile" "$work/example-source/"
make -C "$work/example-source" PKG_CONFIG_PATH="$libdir/pkgconfig" OUT="$work/make-build" > "$work/make.log"
[[ $(find "$work/example-source" -mindepth 1 | wc -l) -eq 2 ]] || { echo "the Makefile wrote beside its sources"; exit 1; }
runpath=$(readelf -d "$work/make-build/acquire" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
[[ $runpath == "$(realpath "$libdir")" ]] || { echo "run path $runpath, not the library directory"; exit 1; }
run_example "$work/make-build/acquire"
echo "package and example OK"
