#!/usr/bin/env bash
# The installed tree works where it is installed: rockfem-example runs the
# installed programs on an installed example (no build under the prefix),
# exits 0 on the program's normal end and with the program's status
# otherwise; rockfem-plot --help names itself; every picture the installed
# README shows is installed beside it.
#   install_test.sh BUILD_DIR
set -uo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/rockfem_install_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
prefix=$work/prefix
[[ ! -e $prefix/bin/build.sh && ! -d $prefix/build ]] || fail "a build script or folder under the prefix"

cd "$work" || exit 1
"$prefix/bin/rockfem-example" comptest >out.txt 2>err.txt
status=$?
((status == 0)) || { cat err.txt >&2; fail "rockfem-example comptest: status $status, expected 0"; }
grep -q "normal end (status 7)" err.txt || fail "no 'normal end (status 7)' in: $(cat err.txt)"
grep -q "pressure_map.png" err.txt || fail "no picture listed: $(cat err.txt)"
grep -q "from deltavol1 Velocity(m/s) FE" out.txt || fail "no trace on standard output"

# a refused data file: the program's own status
printf '10.0\n' >short.dat
"$prefix/bin/rockfem-example" sheartest short.dat >/dev/null 2>err.txt
status=$?
((status == 2)) || fail "rockfem-example on a cut data file: status $status, expected 2"

# the installed fractal example generates a field and runs the installed comptest on it
fractal=$(find "$prefix" -name generate_and_run.sh | head -1)
[[ -n $fractal ]] || fail "examples/fractal/generate_and_run.sh not installed"
bash "$fractal" >/dev/null 2>err.txt || { cat err.txt >&2; fail "installed generate_and_run.sh failed"; }

# the stiffness pictures, drawn by the part of rockfem-plot installed in share/rockfem
"$prefix/bin/rockfem-example" stiffness >/dev/null 2>err.txt || { cat err.txt >&2; fail "rockfem-example stiffness"; }
grep -q "stiffness_attenuation.png" err.txt || fail "no stiffness picture listed: $(cat err.txt)"

"$prefix/bin/rockfem-plot" --help | head -1 | grep -q "^Usage: rockfem-plot " || fail "rockfem-plot --help does not name itself"

readme=$(find "$prefix" -name README.md | head -1)
[[ -n $readme ]] || fail "README.md not installed"
pictures=$(grep -o '](docs/[^)]*\.png)' "$readme" | sed 's/^](//; s/)$//')
[[ -n $pictures ]] || fail "the README shows no picture"
for p in $pictures; do
  [[ -s $(dirname "$readme")/$p ]] || fail "$p, shown by the installed README, is not installed beside it"
done
echo "install test passed"
