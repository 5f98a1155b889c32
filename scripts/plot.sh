#!/usr/bin/env bash
# Draws the result files of a comptest, comptest_mass or sheartest run as PNG
# pictures beside them, with gnuplot. Run with --help for the pictures, their
# names and the exit statuses.
set -uo pipefail
export LC_ALL=C
me=$(basename "$0")
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<EOF
Usage: $me [OPTIONS] [RESULT_DIR]

Finds the result files of the program that ran in RESULT_DIR (default: the
current directory) and writes PNG pictures beside them:

  pressure_map.png             |p| of every cell (pressure file)
  pressure_gradient_map.png    |grad p| of the interior cells (gradient file);
                               the border cells, which have no value, are grey
  porosity_map.png             water proportion of every cell, when the
                               directory holds porosity.frac (fractal samples)
  velocity_dispersion.png      velocity against frequency      } sweep runs
  attenuation.png              1000/Q against frequency        } only

and for a stiffness run (stiffness.dat, angles.dat):

  stiffness_attenuation.png    1000/Q of C11, C33 and C55 against frequency
  stiffness_velocity.png       velocities of C33 and C11 (qP at 0 and 90
                               degrees, top) and C55 (qSV, below)
  stiffness_c13.png            Re and Im of C13, the coupling of the two
                               normal strains (no wave of its own: no 1000/Q)
  angles_velocity.png          qP (top) and qSV (below) phase velocity against
                               the angle, in % of its value at 0 degrees
  angles_attenuation.png       qP (top) and qSV (below) 1000/Q against the
                               angle
                               (one colour per frequency, dark to light from
                               low to high; five frequencies across the sweep,
                               every one with --all-frequencies)

and for an ensemble of realizations (--realizations N: ensemble_p33.dat,
ensemble_p55.dat or ensemble_stiffness.dat; each realization's own files
are drawn by giving its folder, e.g. RESULT_DIR/realization_001):

  ensemble_attenuation.png     1000/Q against frequency: the mean over the
                               realizations, mean +- std and min-max bands
  ensemble_velocity.png        velocity against frequency, likewise

and for a reduced sweep (--reduced) with a Zener file (zener_p33.dat,
zener_stiffness.dat):

  zener_fit.png                1000/Q of the computed curve (points) and of
                               the fitted Zener model (line) against frequency

A sweep run (a results table sweep_p33.dat or sweep_p55.dat of more than one
row) gets one pair of maps per cycle, pressure_map_cycle<I>.png and
pressure_gradient_map_cycle<I>.png (I = 1, 2, ... in the order of the table),
titled with the frequency of row I of the table; each map has the colour
range of its own values (--shared-scale: one range over every cycle, so that
colours compare). A --converge sweep writes each cycle on the grid it
reached: each map is drawn on its own grid, and each point of the curves is
labelled with its K. The curves show the main measure: the modulus
from the solid-1 area change (deltavol1) for the compressibility tests, the
shear modulus for the shear test; --all-measures adds deltavol3 and the
weighted deltavol, each on its own axes (they can be negative and hundreds of
times larger).

Every title names the program, the data file (from the first line of the
results table, else --data), the mesh and the frequency. The mesh is the
sample's cells (from matnum_p33_gnu) and how they are divided: the mesh line
of the run's trace saved as trace.txt in RESULT_DIR (rockfem-example and
scripts/example.sh do this), or the size of the field files. Maps are
900 x 760 pixels (cells as square pixels, x = j to the right, y = k upwards,
viridis colours; a colour bar of large or small values shows them in units
of a power of 1000); curves are 900 x 600 pixels (900 x 1390 with
--all-measures; logarithmic frequency axis). A 1000/Q axis starts at 0 unless
a value is negative; negative values are then marked with red rings. The
axes of the maps are in metres when the cell side is known: from --length,
or from the line "hy = subinterval size (m)" of trace.txt; otherwise they
count cells. The files of a --refine K run hold its K*nx x K*ny elements,
drawn as such. The frequency of a single run is read from the results table
(else trace.txt or fort.16).

A --graded run writes beside its field files the elements of each cycle's
mesh (element_grid_p33, element_grid_p33_ice, element_grid_p55_ice: a line
"# cycle I frec(Hz) F elements nx, ny NX NY", then the node coordinates
"x x_0 ... x_NX" and "y y_0 ... y_NY" in metres). Its maps draw every
element at its true size and place (thin elements beside the graded lines
thin, cells left whole as wide as a cell), axes in metres, each cycle on its
own mesh, the title naming it (its elements, the smallest and the largest).
Without that file the maps are drawn by index as above.

Options:
  --length METRES   side of the sample along y (sample_length of the data
                    file); the cell side is METRES / ny
  --cycle I         for a sweep run, draw the maps of cycle I only
  --program NAME    draw the results of NAME (comptest, comptest_mass,
                    sheartest or stiffness) when RESULT_DIR holds those of
                    several programs
  --all-measures    curves of deltavol3 and deltavol besides deltavol1
  --shared-scale    the maps of a sweep share one colour range (the
                    smallest to the largest value over every cycle)
  --own-scale       each map its own colour range (the default)
  --log-q           logarithmic 1000/Q axes (values of 0 or below are left
                    out and counted on the error stream)
  --all-frequencies the waves by angle of a stiffness sweep at every
                    frequency (a colour bar instead of a legend)
  --data NAME       the data file named in the titles when the results do
                    not record it (stiffness.dat does not)
  --log-colour      logarithmic colour scale for |p| and |grad p| (cells of
                    value 0 are then left grey)
  --properties FILE a map of each value of a cell-properties table (the
                    programs' --cell-properties FILE, fractal_porosity's
                    --properties FILE): property_<name>.png, the cells the
                    table does not give left blank, permeabilities (capa_*)
                    and radii (rs*) on a logarithmic colour scale; FILE is
                    taken from where the script started
  -h, --help        this text

The pictures written are listed on standard output, one per line with its
title. Environment: GNUPLOT names the gnuplot program (default: gnuplot).

Exit status: 0 pictures written; 1 RESULT_DIR missing or holding no result
files; 2 bad option or value; 3 gnuplot not found; 4 a result file could not
be read (a line of a field file that is not "j k value", or whose cell is not
the next of its grid, k outer, j inner; an element grid not of the form
above or not of the grids and frequencies of the field files and results
table: the message names the file and the line) or a picture could not be
drawn.
EOF
}

die() { local status=$1; shift; echo "plot.sh: $*" >&2; exit "$status"; }
note() { echo "plot.sh: $*" >&2; }

# A finite decimal number as the programs write it (inf and nan are not).
is_number() { [[ $1 =~ ^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]]; }
# $1 as a gnuplot string constant.
gp_string() { local s=${1//\'/\'\'}; printf "'%s'" "$s"; }

# zener_picture ZENER_FILE TABLE TITLE NAME RE IM [NAME RE IM ...]: 1000/Q of
# the table's columns RE, IM (points) and of the fitted model NAME of the
# Zener file (a line, M(w) = M_U - sum a_j / (1 + i w tau_j)), into
# zener_fit.png. Returns 1 when gnuplot fails.
zener_picture() {
  local zfile=$1 table=$2 title=$3 plots='' fn defs='' colours=('#0072B2' '#D55E00' '#009E73' '#CC79A7') k=0
  shift 3
  while (($#)); do
    local name=$1 re=$2 im=$3; shift 3
    # the fitted rows: "NAME N M_U M_R dq dv" then "NAME j tau a ..."
    fn=$(awk -v n="$name" '$1 == n && NF == 6 && $3 > 1e3 && !h { printf "%s", $3; h = 1; next }
                            $1 == n && NF == 6 && h { printf " - %s/(1+{0,1}*w*%s)", $4, $3 }' "$zfile")
    [[ -n $fn ]] || continue
    defs+="M$k(w) = $fn"$'\n'
    local c=${colours[$((k % 4))]}
    plots+="${plots:+, }'$table' using 1:(1000*\$$im/\$$re) with points pt 7 lc rgb '$c' title '$name computed', "
    plots+="1000*imag(M$k(2*pi*x))/real(M$k(2*pi*x)) with lines lw 2 lc rgb '$c' title '$name Zener model'"
    k=$((k + 1))
  done
  ((k > 0)) || return 0
  "$gnuplot" <<EOG || return 1
set terminal pngcairo size 900,600 noenhanced font 'Sans,12'
set output 'zener_fit.png'
set logscale x
set format x '%g'
set xlabel 'frequency (Hz)'
set ylabel '1000/Q'
set grid
set key below
set samples 400
set title $(gp_string "$title")
$defs
plot $plots
EOG
  [[ -s zener_fit.png ]] && printf '  %-36s %s\n' zener_fit.png "$title"
}
# Arithmetic and number formatting (awk: bash has integers only).
calc() { awk "BEGIN { printf \"%.17g\", $1 }"; }
pretty() { awk -v v="$1" 'BEGIN { printf "%.6g", v + 0 }'; }

# ---- 1. Options ----
dir=. dir_given='' length='' cycle='' program='' all_measures=0 shared_scale=0 log_colour=0 properties=
log_q=0 all_frequencies=0 data=''
while (($#)); do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --all-measures) all_measures=1; shift ;;
    --own-scale) shared_scale=0; shift ;;
    --shared-scale) shared_scale=1; shift ;;
    --log-q) log_q=1; shift ;;
    --all-frequencies) all_frequencies=1; shift ;;
    --log-colour | --log-color) log_colour=1; shift ;;
    --length | --cycle | --program | --properties | --data)
      (($# >= 2)) || die 2 "$1 needs a value (see --help)"
      declare "${1#--}=$2"; shift 2 ;;
    --length=* | --cycle=* | --program=* | --properties=* | --data=*)
      opt=${1%%=*}; declare "${opt#--}=${1#*=}"; shift ;;
    -*) die 2 "unknown option $1 (see --help)" ;;
    *)
      [[ -z $dir_given ]] || die 2 "more than one result directory given: $dir_given and $1"
      dir=$1 dir_given=$1; shift ;;
  esac
done
if [[ -n $length ]]; then
  if ! is_number "$length" || ! awk -v v="$length" 'BEGIN { exit !(v + 0 > 0) }'; then
    die 2 "--length must be a positive number of metres, not '$length'"
  fi
fi
[[ -z $cycle || $cycle =~ ^[1-9][0-9]*$ ]] || die 2 "--cycle must be a cycle number 1, 2, ..., not '$cycle'"
case $program in
  "" | comptest | comptest_mass | sheartest | stiffness) ;;
  *) die 2 "--program must be comptest, comptest_mass, sheartest or stiffness, not '$program'" ;;
esac

if [[ -n $properties ]]; then
  [[ -f $properties ]] || die 1 "$properties: no such file (--properties)"
  properties=$(cd "$(dirname "$properties")" && pwd)/$(basename "$properties")
fi
[[ -d $dir ]] || die 1 "$dir: no such directory"
cd "$dir" || die 1 "$dir: cannot enter the directory"

# Settings of a 1000/Q axis for the finite values of the columns given: from
# 0 unless a value is negative (then a zero line); with --log-q logarithmic,
# the values of 0 or below left out and counted on the error stream.
q_axis() { # file column...
  local settings
  settings=$(awk -v logq="$log_q" -v cols="${*:2}" '
    BEGIN { n = split(cols, c, " ") }
    !/^[ \t]*#/ && NF > 0 {
      for (i = 1; i <= n; i++) {
        v = $(c[i]); if (v !~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/) continue
        v += 0; if (!m++ || v < lo) lo = v; if (v <= 0) np++ } }
    END { if (logq && m > np) { print "set logscale y"; print "set format y \"%g\""; if (np) print "#left-out " np }
          else if (m && lo >= 0) { print "set yrange [0:*]"; print "set offsets graph 0.03, graph 0.03, graph 0.05, 0" }
          else if (m) print "set xzeroaxis lt -1 lw 1.5" }' "$1")
  if [[ $settings == *"#left-out "* ]]; then
    note "$1: ${settings##*#left-out } value(s) of 1000/Q of 0 or below left out of the logarithmic axis (--log-q)"
  elif ((log_q)); then
    [[ $settings == *logscale* ]] || note "$1: no positive 1000/Q: drawn on a linear axis despite --log-q"
  fi
  echo "${settings%%#left-out*}"
}
# The plot element that rings the negative values of a 1000/Q column against
# column X (default 1, the frequency), none when there is none.
q_negatives() { # file column [x]
  awk -v c="$2" '!/^[ \t]*#/ && NF >= c && $c ~ /^-[0-9.]/ && $c + 0 < 0 { found = 1; exit } END { exit !found }' "$1" ||
    return 0
  printf ", %s using %d:(\$%d < 0 ? \$%d : NaN) with points pt 6 ps 2.4 lw 2 lc rgb '#E41A1C' title 'negative 1000/Q'" \
    "$(gp_string "$1")" "${3:-1}" "$2" "$2"
}

# ---- The mesh of the run, for the titles ----
# The sample's cells: matnum_p33_gnu ("j k material" of every cell), which
# every program writes; the field files may hold K x K elements per cell.
cnx=0 cny=0 kcol=0 krange=''
if [[ -f matnum_p33_gnu ]]; then
  read -r cnx cny < <(awk 'NF >= 3 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ {
                             if ($1 + 0 > x) x = $1 + 0; if ($2 + 0 > y) y = $2 + 0 }
                           END { print x + 0, y + 0 }' matnum_p33_gnu)
fi
# A mesh line of the trace other than the uniform refinement (such as a
# graded mesh), quoted in the titles as it stands.
mesh_line=''
[[ -f trace.txt ]] && mesh_line=$(awk '/^ *[a-z ]*mesh: / && !/refined grid/ { sub(/^ +/, ""); sub(/: /, " "); print; exit }' trace.txt)
# The mesh of a grid of ENX x ENY elements: the sample's cells and how they
# are divided.
mesh_of() { # enx eny
  local cells=''
  ((cnx > 0)) && cells="$cnx x $cny cells, "
  if [[ -n $mesh_line ]] && ((kcol == 0)); then
    echo "$cells$mesh_line"
  elif ((cnx > 0 && $1 == cnx && $2 == cny)); then
    echo "$cnx x $cny cells, one element each"
  elif ((cnx > 0 && $1 % cnx == 0)); then
    echo "$cells$1 x $2 elements (K = $(($1 / cnx)))"
  else
    echo "$1 x $2 grid"
  fi
}
# The mesh the trace names (no field files to count): its refined-grid line,
# another mesh line, or none (one element per cell).
trace_mesh() {
  local fine
  if [[ ! -f trace.txt ]]; then
    ((cnx > 0)) && echo "$cnx x $cny cells (elements per cell unknown: no trace.txt)"
    return 0
  fi
  fine=$(awk '/refined grid: elements per cell side/ { print $(NF - 2), $(NF - 1); exit }' trace.txt)
  if [[ -n $fine ]]; then
    mesh_of $fine
  elif ((cnx > 0)); then
    mesh_of "$cnx" "$cny"
  fi
}
# ---- ensemble: the table of --realizations N, drawn here ----
# ensemble_attenuation.png and ensemble_velocity.png: per quantity X of the
# table (every X with columns mean_vel_X(m/s), std_, min_, max_ and the same
# of 1000/Q_X) the mean over the realizations (line), mean +- std (dark band)
# and the min-max range (light band) against frequency.
ensemble_pictures() { # table
  local table=$1 gp=${GNUPLOT:-gnuplot} work names n data who what curves x col c script failed=0
  command -v "$gp" >/dev/null 2>&1 ||
    die 3 "gnuplot not found ('$gp'); install the Debian package gnuplot-nox (scripts/setup.sh does)"
  # the names of the columns: the last '#' line before the first row
  names=$(awk '/^[ \t]*#/ { h = $0; next } NF > 0 { print h; exit }' "$table" | sed 's/^[ \t]*#[ \t]*//')
  n=$(awk '!/^[ \t]*#/ && NF > 0 { k++ } END { print k + 0 }' "$table")
  ((n > 0)) && [[ -n $names ]] || die 4 "$table holds no rows under a header naming its columns"
  data=$(awk 'NR == 1 && /^# .*, data file: / { sub(/^# [^,]*, data file: /, ""); print; exit }' "$table")
  who=$(awk 'NR == 1 { sub(/^# /, ""); sub(/, data file: .*/, ""); print; exit }' "$table")
  [[ -n $data ]] && who="$who, ${data##*/}"
  what=$(awk '/^# statistics over [0-9]+ of [0-9]+/ { print $4 " realization(s)"; exit }' "$table")
  col() { # name -> its column number, or nothing
    awk -v want="$1" '{ for (i = 1; i <= NF; i++) if ($i == want) { print i; exit } }' <<<"$names"
  }
  curves=()
  for x in $names; do
    [[ $x =~ ^mean_vel_(.*)\(m/s\)$ ]] && curves+=("${BASH_REMATCH[1]}")
  done
  ((${#curves[@]})) || die 4 "$table: no column mean_vel_<quantity>(m/s) to draw"
  echo "ensemble results in $(pwd): $table, ${what:-the realizations}, $n frequency(ies)"
  work=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-plot.XXXXXX") || die 4 "cannot create a temporary directory"
  local colours=('#0072B2' '#D55E00' '#009E73' '#CC79A7')
  for quantity in 1000/Q vel; do
    local out=ensemble_attenuation.png ylabel=1000/Q unit='' plots=() i=0
    [[ $quantity == vel ]] && out=ensemble_velocity.png ylabel='phase velocity (m/s)' unit='(m/s)'
    for x in "${curves[@]}"; do
      local m s lo hi label=$x colour=${colours[i % 4]}
      m=$(col "mean_${quantity}_$x$unit") s=$(col "std_${quantity}_$x$unit")
      lo=$(col "min_${quantity}_$x$unit") hi=$(col "max_${quantity}_$x$unit")
      [[ -n $m && -n $s && -n $lo && -n $hi ]] || continue
      case $x in p33) label='p33 (deltavol1)' ;; mu) label='shear modulus' ;; esac
      if ((n > 1)); then  # the bands first, the lines over all of them
        plots=("'$table' using 1:$lo:$hi with filledcurves fs transparent solid 0.15 noborder lc rgb '$colour' title '$label: min-max'"
               "'$table' using 1:(\$$m-\$$s):(\$$m+\$$s) with filledcurves fs transparent solid 0.35 noborder lc rgb '$colour' title '$label: mean +- std'"
               "${plots[@]}"
               "'$table' using 1:$m with linespoints lw 2 pt 7 lc rgb '$colour' title '$label: mean'")
      else
        plots+=("'$table' using 1:$m:$lo:$hi with yerrorbars lw 2 pt 7 lc rgb '$colour' title '$label: mean, min-max'")
      fi
      i=$((i + 1))
    done
    ((${#plots[@]})) || { note "$table: no columns of $quantity; $out is not drawn"; failed=1; continue; }
    script=$work/ensemble.gp
    {
      echo "set terminal pngcairo size 900,600 noenhanced font 'Sans,12'"
      echo "set output '$out'"
      echo "set logscale x"
      echo "set format x '%g'"
      echo "set xlabel 'frequency (Hz)'"
      echo "set ylabel '$ylabel'"
      echo "set grid"
      echo "set key below"
      echo "set bmargin 7"
      echo "set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05"
      ((n == 1)) && echo "set xrange [$(awk '!/^[ \t]*#/ && NF > 0 { print $1 / 3 ":" $1 * 3; exit }' "$table")]"
      local spread='+- std and min-max'
      ((n == 1)) && spread='min-max'
      echo "set title $(gp_string "$who: $ylabel, mean over ${what:-the realizations}, $spread")"
      local joined='' p
      for p in "${plots[@]}"; do joined+="${joined:+, }$p"; done
      echo "plot $joined"
    } >"$script"
    if "$gp" "$script" && [[ -s $out ]]; then
      printf '  %-36s %s\n' "$out" "$who: $ylabel of the ensemble against frequency"
    else
      note "$out could not be drawn"; failed=1
    fi
  done
  rm -rf "$work"
  ((failed == 0)) || exit 4
  exit 0
}
for t in ensemble_p33.dat ensemble_p55.dat ensemble_stiffness.dat; do
  [[ -f $t ]] && ensemble_pictures "$t"
  [[ -f $t.part ]] && die 1 "$t.part: the ensemble did not finish or a realization failed (see the header of the table): not drawn"
done
# ---- end ensemble ----

# ---- 2. Which program ran here: the result files each one writes ----
declare -A markers=(
  [comptest]="mod_pressure_p33 mod_grad_pressure_p33 vp_eq.phi 1000_over_q_eq.phi"
  [comptest_mass]="mod_pressure_p33_ice mod_grad_pressure_p33_ice vp_eq.dat 1000_over_Qp_eq_ice.phi fort.16 fort.17 fort.54 fort.18"
  [sheartest]="mod_pressure_p55_ice mod_grad_pressure_p55_ice vs_eq.dat 1000_over_qs_eq.dat sweep_p55.dat"
)
found=()
for p in comptest comptest_mass sheartest; do
  for f in ${markers[$p]}; do [[ -f $f ]] && { found+=("$p"); break; }; done
done
# ---- stiffness: stiffness.dat and angles.dat (no field files) ----
# Drawn by scripts/plot_stiffness.sh (installed beside the examples).
if [[ $program == stiffness ]] || { [[ -z $program ]] && ((${#found[@]} == 0)) && [[ -f stiffness.dat ]]; }; then
  gnuplot=${GNUPLOT:-gnuplot}
  command -v "$gnuplot" >/dev/null 2>&1 ||
    die 3 "gnuplot not found ('$gnuplot'); install the Debian package gnuplot-nox (scripts/setup.sh does)"
  part=''
  for d in "$here" "$here/../share/rockfem"; do [[ -f $d/plot_stiffness.sh ]] && { part=$d/plot_stiffness.sh; break; }; done
  [[ -n $part ]] || die 4 "plot_stiffness.sh not found beside $me or in ../share/rockfem"
  # shellcheck source=plot_stiffness.sh
  source "$part"
  stiffness_pictures
fi

# The compressibility sweep table alone does not tell the two compressibility tests apart.
label=
if ((${#found[@]} == 0)) && [[ -f sweep_p33.dat ]]; then found=(comptest) label="comptest or comptest_mass"; fi
if ((${#found[@]} == 0)); then
  die 1 "no result files in $(pwd) (expected the pressure file, the sweep table or the velocity files of comptest, comptest_mass or sheartest)"
fi
if [[ -z $program ]]; then
  ((${#found[@]} == 1)) || die 2 "$(pwd) holds the results of several programs (${found[*]}); choose one with --program"
  program=${found[0]}
elif [[ " ${found[*]} " != *" $program "* ]]; then
  die 1 "no result files of $program in $(pwd) (found: ${found[*]})"
fi
label=${label:-$program}
case $program in
  comptest) pfile=mod_pressure_p33 gfile=mod_grad_pressure_p33 efile=element_grid_p33 table=sweep_p33.dat ;;
  comptest_mass) pfile=mod_pressure_p33_ice gfile=mod_grad_pressure_p33_ice efile=element_grid_p33_ice table=sweep_p33.dat ;;
  sheartest) pfile=mod_pressure_p55_ice gfile=mod_grad_pressure_p55_ice efile=element_grid_p55_ice table=sweep_p55.dat ;;
esac
# A run on graded meshes writes where its elements are (none otherwise).
[[ -f $efile && -f $pfile ]] || efile=''
[[ -f $pfile || -f $table ]] ||
  die 1 "$program results in $(pwd) hold neither the pressure file $pfile nor the sweep table $table: nothing to draw"

gnuplot=${GNUPLOT:-gnuplot}
command -v "$gnuplot" >/dev/null 2>&1 ||
  die 3 "gnuplot not found ('$gnuplot'); install the Debian package gnuplot-nox (scripts/setup.sh does)"

work=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-plot.XXXXXX") || die 4 "cannot create a temporary directory"
trap 'rm -rf "$work"' EXIT
failed=0

# ---- 3. The grid, the cycles and their frequencies ----
# Every non-empty line of a cell file is "j k value" with cell indices j, k
# of 1 or more; the first line that is not ends the script (status 4).
check_cells() { # file
  local bad
  bad=$(awk 'NF == 0 { next }
    NF != 3 { printf "%d garbage", NR; exit }
    $1 !~ /^[0-9]+$/ || $2 !~ /^[0-9]+$/ || $1 + 0 < 1 || $2 + 0 < 1 { printf "%d index", NR; exit }' "$1") ||
    die 4 "$1 cannot be read"
  [[ -z $bad ]] && return 0
  local line=${bad%% *} text
  text=$(sed -n "${line}p" "$1" | cut -c1-80)
  if [[ ${bad#* } == index ]]; then
    die 4 "$1, line $line: malformed cell index (expected 'j k value' with whole numbers j, k >= 1): '$text'"
  fi
  die 4 "$1, line $line: garbage line (expected 'j k value'): '$text'"
}
[[ -f $pfile ]] && check_cells "$pfile"
[[ -f $gfile ]] && check_cells "$gfile"
if [[ ! -f $table && -f $table.part ]]; then
  note "$table.part: the run did not finish (its results table was not completed): no curves"
fi

# The cycles of a field file: every cycle writes one block, the cells of its
# grid in order (k outer, j inner), starting again at (1,1). A --converge sweep
# writes each cycle on the grid it reached, so blocks may differ in size, but
# every grid is the sample's cells divided K x K: all have one shape. The
# reader prints "first_line nx ny" (counting lines of three fields) for each
# whole block, "partial N" for an unfinished last block, or "bad N TEXT" for
# the first line that breaks the order (an index beyond the row or the grid).
read_blocks() { # file [any: blocks of any shape (the gradient file: the interiors)]
  awk -v any_shape="${2:-}" '
    function fail(why, line) { printf "bad %d %s\n", line ? line : NR, why; bad = 1; exit }
    function close_block(at_end) {
      if (!bnx) bnx = j
      if (j != bnx || (!any_shape && shape_nx && bnx * shape_ny != k * shape_nx)) {
        if (at_end) { printf "partial %d\n", n; return }  # the run stopped inside it
        if (j != bnx) fail("the cycle ends inside row " k ", at cell (" j "," k ") of " bnx)
        fail("a grid of " bnx " x " k " after one of " shape_nx " x " shape_ny, first_nr)
      }
      if (!shape_nx) { shape_nx = bnx; shape_ny = k }
      print first, bnx, k; n = 0
    }
    NF == 0 { next }
    { i++ }
    n > 0 && $1 == 1 && $2 == 1 { close_block(0); if (bad) exit }
    n == 0 { if ($1 != 1 || $2 != 1) fail("the cycle does not start at cell (1,1)")
             first = i; first_nr = NR; n = 1; j = 1; k = 1; bnx = 0; next }
    { # the next cell of the order: (j+1, k) within the row, (1, k+1) after it
      if ($2 == k && $1 == j + 1 && (!bnx || $1 <= bnx)) { j++ }
      else if ($2 == k + 1 && $1 == 1 && (!bnx || j == bnx)) { if (!bnx) bnx = j; j = 1; k++ }
      else fail("cell (" $1 "," $2 ") after (" j "," k ")" (bnx ? " in a grid " bnx " cells wide" : ""))
      n++ }
    END { if (!bad && n) close_block(1) }' "$1"
}
# Ends the script (status 4) on a "bad" line of read_blocks.
refuse_blocks() { # file output-of-read_blocks
  local bad line text
  bad=$(grep '^bad ' <<<"$2" | head -1)
  [[ -z $bad ]] && return 0
  line=$(cut -d' ' -f2 <<<"$bad")
  text=$(awk -v l="$line" 'NR == l { print substr($0, 1, 80); exit }' "$1")
  die 4 "$1, line $line: cell index out of order or beyond the grid (${bad#bad * }; lines 'j k value', k outer, j inner): '$text'"
}

# Cycle c of the pressure file: its first line (of three fields) and grid.
bfirst=() bnx=() bny=()
nx=0 ny=0 ncells=0 nblocks=0
if [[ -f $pfile ]]; then
  # (graded meshes: the levels of a --converge sweep are of any shape)
  blocks=$(read_blocks "$pfile" "$efile")
  refuse_blocks "$pfile" "$blocks"
  nlines=$(awk 'NF >= 3 { n++ } END { print n + 0 }' "$pfile")
  ((nlines > 0)) || die 4 "$pfile is empty"
  while read -r first bx by; do
    [[ $first == partial ]] && { partial=$bx; continue; }
    bfirst+=("$first") bnx+=("$bx") bny+=("$by")
  done <<<"$blocks"
  nblocks=${#bfirst[@]}
  if ((nblocks == 0)); then
    die 4 "$pfile: the first block has ${partial:-0} lines, not a whole nx x ny grid (lines 'j k |p|', k outer, j inner)"
  fi
  [[ -n ${partial:-} ]] && note "$pfile ends with an incomplete block of $partial lines; it is not drawn"
  nx=${bnx[0]} ny=${bny[0]} ncells=$((nx * ny))
fi
# The gradient file: block c holds the interior of cycle c's grid, in order.
if [[ -f $gfile ]] && ((nblocks > 0)); then
  gblocks=$(read_blocks "$gfile" any)
  refuse_blocks "$gfile" "$gblocks"
  # (a cycle whose grid has no interior cells writes no gradient block)
  gfirst=() c=0
  while read -r first bx by; do
    [[ -z $first || $first == partial ]] && continue
    while ((c < nblocks && (bnx[c] <= 2 || bny[c] <= 2))); do gfirst+=(0) c=$((c + 1)); done
    if ((c < nblocks)) && ((bx != bnx[c] - 2 || by != bny[c] - 2)); then
      die 4 "$gfile, line $first: cycle $((c + 1)) holds $bx x $by interior cells, not those of the ${bnx[c]} x ${bny[c]} grid of $pfile"
    fi
    gfirst+=("$first") c=$((c + 1))
  done <<<"$gblocks"
fi

# The element grids of a run on graded meshes: every cycle writes a line
# "# cycle I frec(Hz) F elements nx, ny NX NY", then "x x_0 ... x_NX" and
# "y y_0 ... y_NY", the node coordinates (m) from the sample's bottom-left
# corner, from 0 and increasing. The reader prints "line NX NY I F width
# height smallest largest" (line: that of the header) for each whole block,
# "partial" for an unfinished last one, or "bad N WHY" for the first line
# that breaks the form.
read_grids() { # file
  awk '
    function fail(why) { printf "bad %d %s\n", NR, why; bad = 1; exit }
    function number(v) { return v ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ }
    function nodes(n, axis,   i, v, d, prev) {
      if ($1 != axis) fail("expected the line \"" axis " " axis "_0 ... " axis "_" n "\" of cycle " cyc)
      if (NF != n + 2) fail(NF - 2 " node coordinates " axis ", not the " n + 1 " of " n " elements")
      for (i = 2; i <= NF; i++) {
        if (!number($i)) fail("node coordinate " axis " \"" $i "\" is not a number")
        v = $i + 0
        if (i == 2 && v != 0) fail("the first node " axis " is " $i ", not 0")
        if (i > 2) {
          d = v - prev
          if (d <= 0) fail("node " axis " " $i " does not lie beyond the one before it, " $(i - 1))
          if (!sizes++ || d < smallest) smallest = d
          if (sizes == 1 || d > largest) largest = d
        }
        prev = v
      }
      return v
    }
    NF == 0 { next }
    state == 0 {
      if ($1 != "#" || $2 != "cycle" || $3 !~ /^[1-9][0-9]*$/ || $(NF - 2) != "ny")
        fail("expected the line \"# cycle I frec(Hz) F elements nx, ny NX NY\"")
      cyc = $3; ex = $(NF - 1); ey = $NF; fr = $4 == "frec(Hz)" && number($5) ? $5 : "-"
      if (ex !~ /^[1-9][0-9]*$/ || ey !~ /^[1-9][0-9]*$/) fail("the elements along x and y are not whole numbers")
      head = NR; state = 1; sizes = 0; next
    }
    state == 1 { width = nodes(ex, "x"); state = 2; next }
    state == 2 {
      height = nodes(ey, "y")
      printf "%d %d %d %d %s %.17g %.17g %.17g %.17g\n", head, ex, ey, cyc, fr, width, height, smallest, largest
      state = 0
    }
    END { if (!bad && state) print "partial" }' "$1"
}
# Cycle c's element grid: egrid[c - 1] = "line width height" (the line of its
# header), emesh[c - 1] its mesh for the titles, efreq[c - 1] its frequency.
egrid=() emesh=() efreq=() ecycle=()
if [[ -n $efile ]] && ((nblocks > 0)); then
  grids=$(read_grids "$efile")
  bad=$(grep '^bad ' <<<"$grids" | head -1)
  if [[ -n $bad ]]; then
    line=$(cut -d' ' -f2 <<<"$bad")
    text=$(awk -v l="$line" 'NR == l { print substr($0, 1, 80); exit }' "$efile")
    die 4 "$efile, line $line: ${bad#bad * }: '$text'"
  fi
  c=0
  while read -r head ex ey cyc fr width height smallest largest; do
    [[ -z $head || $head == partial ]] && continue
    ((c < nblocks)) || break
    if ((ex != bnx[c] || ey != bny[c])); then
      die 4 "$efile, line $head: cycle $((c + 1)) has $ex x $ey elements, but $pfile holds a ${bnx[c]} x ${bny[c]} grid for it: the two files are not of one run"
    fi
    ((cyc == c + 1)) || die 4 "$efile, line $head: cycle $cyc where cycle $((c + 1)) was expected"
    egrid+=("$head $width $height") efreq+=("$fr") ecycle+=("$head")
    emesh+=("graded mesh of $ex x $ey elements from $(pretty "$smallest") to $(pretty "$largest") m")
    c=$((c + 1))
  done <<<"$grids"
  ((c > 0)) || die 4 "$efile holds no whole cycle (the elements of the graded mesh): the maps cannot be drawn"
  if ((c < nblocks)); then
    note "$efile holds the elements of $c cycle(s), $pfile $nblocks (the run ended before it wrote them): cycles $((c + 1)) to $nblocks are not drawn"
    nblocks=$c
  fi
fi

# Without it, a run with no refined or graded mesh in its trace has one element per cell.
if ((cnx == 0 && nblocks > 0)) && [[ -f trace.txt ]] && ! grep -Eq '^ *(refined grid|[a-z]+ mesh):' trace.txt; then
  cnx=$nx cny=$ny
fi

# The results table: its first comment line names the data file
# ("# comptest, data file: NAME"); a table of more than one row is a sweep.
sweep=0 freqs=() data_name=''
if [[ -f $table ]]; then
  mapfile -t freqs < <(awk '!/^[ \t]*#/ && NF > 0 { print $1 }' "$table")
  data_name=$(awk 'NR == 1 && /^# .*, data file: / { sub(/^# [^,]*, data file: /, ""); print; exit }' "$table")
  ((${#freqs[@]} > 1 || nblocks > 1)) && sweep=1
  if ((nblocks > 0 && nblocks != ${#freqs[@]})); then
    note "$pfile holds $nblocks cycles but $table has ${#freqs[@]} rows"
  fi
fi
# The element grids name their frequencies: those of another run are refused.
for ((c = 0; c < ${#efreq[@]} && c < ${#freqs[@]}; c++)); do
  is_number "${efreq[c]}" && is_number "${freqs[c]}" || continue
  if ! awk -v a="${efreq[c]}" -v b="${freqs[c]}" 'BEGIN { d = a - b; m = a < 0 ? -a : a; exit !((d < 0 ? -d : d) <= 1e-9 * m) }'; then
    die 4 "$efile, line ${ecycle[c]}: cycle $((c + 1)) at $(pretty "${efreq[c]}") Hz, but row $((c + 1)) of $table is at $(pretty "${freqs[c]}") Hz: the element grids are not of this run"
  fi
done
if [[ -f $table ]]; then
  :
elif ((nblocks > 1)); then
  sweep=1
  note "$pfile holds $nblocks cycles but there is no sweep table $table: the maps carry no frequency"
else
  f=
  [[ -f trace.txt ]] && f=$(awk '/frec\(Hz\), omega/ { print $(NF - 1); exit }' trace.txt)
  [[ -z $f && $program == comptest_mass && -f fort.16 ]] && f=$(awk 'NF >= 2 { print $1; exit }' fort.16)
  is_number "${f:-x}" && freqs=("$f")
fi

# The height of the sample: --length, else the trace (the rows and element
# side of its refined-grid line, or the cell side "hy" times the cell rows);
# the element side of a grid is that height over its rows. Without either the
# axes count cells.
Ly='' h='' hsource=''
if ((ny > 0)); then
  if [[ -n $length ]]; then
    Ly=$length hsource="--length $length m"
  elif ((${#egrid[@]} > 0)); then
    read -r _ _ Ly <<<"${egrid[0]}"
    hsource=$efile
  elif [[ -f trace.txt ]]; then
    t=$(awk '/refined grid: elements per cell side/ && $(NF - 1) ~ /^[0-9]+$/ { printf "%.17g", $(NF - 1) * $NF; exit }' trace.txt)
    if ! is_number "${t:-x}"; then
      t=$(awk '/hy = subinterval size/ { print $NF; exit }' trace.txt)
      is_number "${t:-x}" && t=$(calc "$t * $((cny > 0 ? cny : ny))")
    fi
    is_number "${t:-x}" && Ly=$t hsource="trace.txt"
  fi
  [[ -n $Ly ]] && h=$(calc "$Ly / $ny")
  # (graded meshes: the side of the sample's cells, when the material map gives them)
  ((${#egrid[@]} > 0)) && { h=''; ((cny > 0)) && [[ -n $Ly ]] && h=$(calc "$Ly / $cny"); }
  ((${#egrid[@]} > 0)) || [[ -n $h ]] || note "the cell side is unknown (no trace.txt with 'hy = subinterval size' and no --length): map axes count cells"
fi

# A --converge run: the results table's column K (the refinement each
# frequency reached) or, on graded meshes, level (the grading level).
kcol=0 krange='' kname=K
if [[ -f $table ]]; then
  read -r kcol kname < <(awk '/^#/ { for (i = 2; i <= NF; i++) if ($i == "K" || $i == "level") { print i - 1, $i; exit } }' "$table")
  kcol=${kcol:-0} kname=${kname:-K}
  ((kcol > 0)) && krange=$(awk -v c="$kcol" '!/^[ \t]*#/ && NF >= c { k = $c + 0; if (!n++ || k < lo) lo = k; if (k > hi) hi = k }
                                            END { if (n) print (lo == hi ? lo : lo " to " hi) }' "$table")
fi

if [[ -n $cycle ]]; then
  ((nblocks > 0)) || die 2 "--cycle $cycle: there is no pressure file to draw"
  ((cycle <= nblocks)) || die 2 "--cycle $cycle: the run has $nblocks cycle(s)"
fi

# What every title begins with: the program and, when known, the data file.
who=$label
[[ -n $data_name ]] && who="$label, ${data_name##*/}"

summary="$label results in $(pwd):"
if ((${#egrid[@]} > 0)); then
  ((cnx > 0)) && summary+=" $cnx x $cny cells,"
  summary+=" elements of graded meshes from $efile,"
else
  ((nblocks > 0)) && summary+=" $nx x $ny cells,"
fi
[[ -n $h ]] && summary+=" cell side $(pretty "$h") m (from $hsource),"
if ((nblocks > 0)); then
  grids=$(for ((c = 0; c < nblocks; c++)); do echo "${bnx[c]} x ${bny[c]}"; done | sort -un -t' ' -k1,1 | paste -sd, | sed 's/,/, /g')
  if [[ $grids == *,* ]]; then summary+=" $nblocks cycle(s) on grids of $grids elements (each cycle's own)"
  else summary+=" $nblocks cycle(s)"; fi
fi
echo "${summary%,}"

# ---- 4. Drawing ----
# Runs one gnuplot script; lists the picture on success.
draw() { # output title script
  if "$gnuplot" "$3" && [[ -s $1 ]]; then
    printf '  %-36s %s\n' "$1" "$2"
  else
    note "$1 could not be drawn"
    failed=1
  fi
}

# Viridis, perceptually uniform from dark purple (low) to yellow (high).
palette="set palette defined (0 '#440154', 1 '#472D7B', 2 '#3B528B', 3 '#2C728E', 4 '#21908C', \
5 '#27AD81', 6 '#5DC863', 7 '#AADC32', 8 '#FDE725')"

# Colour range of the values in column 3 of the files given: from the
# smallest to the largest finite value (with $1 = log, of the positive ones),
# widened when all are equal; fails when there is none.
colour_range() { # lin|log file...
  local scale=$1
  shift
  awk -v log_scale="$([[ $scale == log ]] && echo 1 || echo 0)" '
    $3 ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ {
      v = $3 + 0; if (log_scale && v <= 0) next
      if (!n++ || v < lo) lo = v; if (n == 1 || v > hi) hi = v }
    END { if (!n) exit 1
          if (lo == hi) {
            if (log_scale) { lo /= 1.1; hi *= 1.1 }
            else { d = (lo == 0) ? 1 : 0.01 * (lo < 0 ? -lo : lo); lo -= d; hi += d } }
          printf "%.17g:%.17g", lo, hi }' "$@"
}

# A cell map. $1: file of lines "j k value" (j, k of the sample cell) over a
# grid of $5 x $6 cells, $2: output, $3: title "WHO: WHAT", $4: colour-bar
# label; $7: the colour range "lo:hi" (empty: the map's own), $8: lin or log
# colour scale, $9: the mesh, a third line of the title. The cells are $h
# (empty: axes counting cells) wide, in a grid of $nx x $ny. With $10, the
# element grid "line width height" of a graded mesh (its block in $efile), j
# and k index its elements, each drawn at its own size and place.
map() {
  local data=$1 out=$2 title=$3 cblabel=$4 cols=$5 rows=$6 range=${7:-} scale=${8:-lin} mesh=${9:-} grid=${10:-}
  local xy half style
  local cbscale='' script=$work/map.gp factor lines
  if [[ -z $range ]]; then
    local which=finite
    [[ $scale == log ]] && which="finite positive"
    range=$(colour_range "$scale" "$data") || { note "$out is not drawn: no $which value"; failed=1; return; }
  fi
  [[ $scale == log ]] && cbscale="set logscale cb"
  # The colours show value / factor, a power of 1000 that brings the largest
  # magnitude into [1, 1000): tick labels of '%.3g' then stay at most five
  # characters wide, and the colour-bar label is set beyond that width.
  factor=$(awk -v r="$range" 'BEGIN { split(r, a, ":"); m = a[2] < 0 ? -a[2] : a[2]; l = a[1] < 0 ? -a[1] : a[1]
                                     if (l > m) m = l; if (m == 0) { print 0; exit }
                                     e = log(m) / log(10); f = int(e); if (f > e) f--
                                     print f - (f % 3 + 3) % 3 }')
  if ((factor != 0)); then
    range=$(awk -v r="$range" -v e="$factor" 'BEGIN { split(r, a, ":"); printf "%.17g:%.17g", a[1] / 10^e, a[2] / 10^e }')
    cblabel+=" × 1e$(printf '%+03d' "$factor")"
  fi
  # Cell (j,k) covers [(j-1)h, jh] x [(k-1)h, kh]; without h the axes count
  # cells. Element (j,k) of a graded mesh covers [x_(j-1), x_j] x [y_(k-1), y_k].
  if [[ -n $grid ]]; then
    local head width height
    read -r head width height <<<"$grid"
    # Each box reaches a little more than a pixel (d) beyond its right and
    # top edges, under the element drawn next (rows bottom to top, elements
    # left to right): the smoothed edge of two boxes then blends their two
    # colours instead of letting the background show through as a seam.
    awk -v head="$head" -v e="$factor" -v d="$(calc "($width > $height ? $width : $height) / 450")" '
      FNR == NR { if (FNR == head) at = 1
                  else if (at && $1 == "x") for (i = 2; i <= NF; i++) x[i - 2] = $i + 0
                  else if (at && $1 == "y") { for (i = 2; i <= NF; i++) y[i - 2] = $i + 0; at = 0 }
                  next }
      { j = $1; k = $2
        printf "%.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", x[j - 1], y[k - 1], x[j - 1], x[j] + d,
               y[k - 1], y[k] + d, $3 / 10^e }' "$efile" "$data" >"$work/xy"
    xy="set xrange [0:$width]; set yrange [0:$height]
set xlabel 'x (m)'; set ylabel 'y (m)'"
    style="using 1:2:3:4:5:6:7 with boxxyerror fillstyle solid 1.0 noborder linecolor palette"
  elif [[ -n $h ]]; then
    awk -v h="$h" -v e="$factor" '{ printf "%.17g %.17g %.17g\n", ($1 - 0.5) * h, ($2 - 0.5) * h, $3 / 10^e }' \
      "$data" >"$work/xy"
    half=$(calc "$h / 2")
    xy="set xrange [0:$(calc "$nx * $h")]; set yrange [0:$(calc "$ny * $h")]
set xlabel 'x (m)'; set ylabel 'y (m)'"
  else
    awk -v e="$factor" '{ printf "%s %s %.17g\n", $1, $2, $3 / 10^e }' "$data" >"$work/xy"
    half=0.5
    xy="set xrange [0.5:$nx.5]; set yrange [0.5:$ny.5]
set xlabel 'cell column j'; set ylabel 'cell row k'"
  fi
  # An image needs a grid of at least 2 x 2 cells; a single row or column is drawn as boxes.
  if [[ -n $grid ]]; then
    :
  elif ((cols >= 2 && rows >= 2)); then
    style="using 1:2:3 with image"
  else
    style="using 1:2:($half):($half):3 with boxxyerror fillstyle solid 1.0 noborder linecolor palette"
  fi
  lines="$(gp_string "${title%%: *}") . \"\\n\" . $(gp_string "${title#*: }")"
  [[ -n $mesh ]] && lines+=" . \"\\n\" . $(gp_string "$mesh")"
  cat >"$script" <<EOG
set terminal pngcairo size 900,760 noenhanced font 'Sans,12'
set output $(gp_string "$out")
set title $lines
$xy
set cblabel $(gp_string "$cblabel") offset char 2.5,0
set cbrange [$range]
$cbscale
# Tick labels of bounded width and room right of the colour box, so that the
# colour-bar label is never cut at the picture's edge.
set format cb '%.3g'
set rmargin 18
set size ratio -1
set tics out
unset key
$palette
# Cells without a value (the border of the gradient map) show this grey.
set object 1 rectangle from graph 0,0 to graph 1,1 behind fillcolor rgb '#c8c8c8' fillstyle solid 1.0 noborder
plot $(gp_string "$work/xy") $style
EOG
  draw "$out" "$title${mesh:+ ($mesh)}" "$script"
}

# Lines first..last of a result file (counting lines of three fields), with
# the cell indices shifted by `shift` (the gradient file writes j-1, k-1).
block() { # file first last shift
  awk -v a="$2" -v b="$3" -v s="$4" 'NF >= 3 { i++; if (i >= a && i <= b) print $1 + s, $2 + s, $3 }' "$1"
}

at_freq() { # cycle number -> " at F Hz" or ""
  local f=${freqs[$1 - 1]:-}
  is_number "${f:-x}" && printf ' at %s Hz' "$(pretty "$f")"
}

# Cycle c's block of the gradient file, once it is known to be complete.
gradient_block() { # cycle -> first line, or nothing
  local first=${gfirst[$1 - 1]:-0}
  ((first > 0)) && echo "$first"
}
if ((nblocks > 0)); then
  if [[ ! -f $gfile ]]; then
    note "no pressure-gradient file $gfile"
  elif ((nx <= 2 || ny <= 2)); then
    note "a $nx x $ny sample has no interior cells: no pressure-gradient map"
  fi
  # Each map has the colour range of its own values, unless --shared-scale
  # asks for one range over the complete blocks of every cycle.
  scale=lin
  ((log_colour)) && scale=log
  prange='' grange=''
  if ((sweep && shared_scale)); then
    last=$((nblocks - 1))
    block "$pfile" 1 $((bfirst[last] + bnx[last] * bny[last] - 1)) 0 >"$work/all"
    prange=$(colour_range "$scale" "$work/all") || prange=''
    : >"$work/all"
    for ((c = 1; c <= nblocks; c++)); do
      g=$(gradient_block "$c") || continue
      block "$gfile" "$g" $((g + (bnx[c - 1] - 2) * (bny[c - 1] - 2) - 1)) 1 >>"$work/all"
    done
    [[ -s $work/all ]] && { grange=$(colour_range "$scale" "$work/all") || grange=''; }
  fi
  for ((c = 1; c <= nblocks; c++)); do
    [[ -n $cycle ]] && ((c != cycle)) && continue
    # this cycle's grid (a --converge sweep: the one it reached)
    nx=${bnx[c - 1]} ny=${bny[c - 1]}
    [[ -n $Ly ]] && h=$(calc "$Ly / $ny")
    mesh=$(mesh_of "$nx" "$ny") grid=''
    if ((${#egrid[@]} > 0)); then
      grid=${egrid[c - 1]} mesh=${emesh[c - 1]}
      ((cnx > 0)) && mesh="$cnx x $cny cells, $mesh"
    fi
    suffix='' when=$(at_freq "$c")
    ((sweep)) && suffix=_cycle$c when="$when, cycle $c of $nblocks"
    block "$pfile" "${bfirst[c - 1]}" $((bfirst[c - 1] + nx * ny - 1)) 0 >"$work/cells"
    map "$work/cells" "pressure_map$suffix.png" "$who: fluid pressure |p|$when" \
      "|p| (Pa per Pa of applied stress)" "$nx" "$ny" "$prange" "$scale" "$mesh" "$grid"
    ((nx > 2 && ny > 2)) && [[ -f $gfile ]] || continue
    if ! g=$(gradient_block "$c"); then
      note "$gfile has no complete block for cycle $c"; failed=1
    else
      block "$gfile" "$g" $((g + (nx - 2) * (ny - 2) - 1)) 1 >"$work/cells"
      map "$work/cells" "pressure_gradient_map$suffix.png" "$who: fluid pressure gradient |grad p|$when" \
        "|grad p| (Pa/m per Pa of applied stress)" $((nx - 2)) $((ny - 2)) "$grange" "$scale" "$mesh" "$grid"
    fi
  done
  # the porosity and property maps below are of the sample's cells
  if ((cnx > 0)); then nx=$cnx ny=$cny; else nx=${bnx[0]} ny=${bny[0]}; fi
  ncells=$((nx * ny))
  h=''
  [[ -n $Ly ]] && h=$(calc "$Ly / $ny")
fi

# Porosity field: line n of porosity.frac is cell (j,k) with n = (k-1)*nx + j,
# a real in columns 1-12 (blanks ignored; without a decimal point or exponent
# it takes four implied decimals, as the programs read it).
if [[ -f porosity.frac ]]; then
  if ((nblocks == 0)); then
    note "porosity.frac is not drawn: the grid size comes from the pressure file $pfile"
  else
    awk -v nx="$nx" -v n="$ncells" 'NR <= n {
        v = substr($0, 1, 12); gsub(/[ \t]/, "", v)
        if (v !~ /[.eEdD]/) v = v / 10000
        print (NR - 1) % nx + 1, int((NR - 1) / nx) + 1, v + 0 }' porosity.frac >"$work/cells"
    if (($(wc -l <"$work/cells") < ncells)); then
      note "porosity.frac has fewer than nx*ny = $ncells lines: no porosity map"; failed=1
    else
      map "$work/cells" porosity_map.png "$who: water proportion (porosity.frac)" \
        "water proportion (volume fraction)" "$nx" "$ny"
    fi
  fi
fi

# Cell properties (--properties FILE): the header names the columns (j, k
# and the values), a '#' before it allowed; a map of each value, the cells
# the table does not give left out.
if [[ -n $properties ]]; then
  if ((nblocks == 0)); then
    note "$properties is not drawn: the grid size comes from the pressure file $pfile"
  else
    read -r -a header < <(awk 'NF > 0 { sub(/^#[ \t]*/, ""); print; exit }' "$properties")
    # (the columns of j and k of the table; kcol is the results table's)
    jcol=0 kpcol=0
    for i in "${!header[@]}"; do
      [[ ${header[$i]} == j ]] && jcol=$((i + 1))
      [[ ${header[$i]} == k ]] && kpcol=$((i + 1))
    done
    if ((jcol == 0 || kpcol == 0)); then
      note "$properties: the header names no columns j and k: no property maps"; failed=1
    else
      for i in "${!header[@]}"; do
        name=${header[$i]}
        [[ $name == j || $name == k ]] && continue
        # the first line that is not blank is the header; '#' lines after it are comments
        awk -v j="$jcol" -v k="$kpcol" -v c=$((i + 1)) 'NF == 0 { next } !seen { seen = 1; next }
                                                        $1 !~ /^#/ { print $j, $k, $c }' "$properties" >"$work/prop"
        scale=lin
        [[ $name == capa_* || $name == rs* ]] && scale=log
        map "$work/prop" "property_$name.png" "$who: $name by cell ($(basename "$properties"))" "$name" "$nx" "$ny" \
          '' "$scale"
      done
    fi
  fi
fi

# Sweep curves from the columns of the results table. $1 output, $2 title,
# $3 y label, then triples: column, measure name, colour. One measure is one
# picture; several are drawn one above the other, each on its own axes (their
# values can differ in sign and by orders of magnitude).
finite_column() { # column -> exit 0 when it holds a finite number
  awk -v c="$1" '!/^[ \t]*#/ && NF > 0 && $c ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ { ok = 1 }
                 END { exit !ok }' "$table"
}
# A y range for a column whose finite values are all (nearly) equal, which
# gnuplot would otherwise stretch to rounding noise; nothing for any other.
flat_range() { # column
  awk -v c="$1" '!/^[ \t]*#/ && NF > 0 && $c ~ /^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ {
      v = $c + 0; if (!n++ || v < lo) lo = v; if (n == 1 || v > hi) hi = v }
    END { if (!n) exit
          m = (hi < 0 ? -hi : hi) > (lo < 0 ? -lo : lo) ? (hi < 0 ? -hi : hi) : (lo < 0 ? -lo : lo)
          if (hi - lo > 1e-9 * m) exit
          d = (m == 0) ? 1 : 0.05 * m
          printf "set yrange [%.17g:%.17g]\n", lo - d, hi + d }' "$table"
}
# The mesh of the run, for the titles of the curves.
run_mesh() {
  if ((kcol > 0)); then
    local graded=''
    ((${#egrid[@]} > 0)) || [[ $kname == level ]] && graded='graded meshes, '
    echo "${cnx:+$cnx x $cny cells, }$graded--converge: $kname = $krange by frequency (each point labelled)"
  elif ((${#egrid[@]} > 0)); then
    # (one graded mesh for every frequency)
    if ((cnx > 0)); then echo "$cnx x $cny cells, ${emesh[0]}"; else echo "${emesh[0]}"; fi
  elif ((nblocks > 0)); then
    mesh_of "${bnx[0]}" "${bny[0]}"
  else
    trace_mesh
  fi
}

curves() {
  local out=$1 title=$2 ylabel=$3 panels=() col name colour script=$work/curve.gp mesh
  shift 3
  while (($#)); do
    col=$1 name=$2 colour=$3; shift 3
    # A measure whose column holds no finite value has no line to draw.
    if finite_column "$col"; then
      panels+=("$col|$name|$colour")
    else
      note "$table: no finite value in column $col ($name); left out of $out"
    fi
  done
  ((${#panels[@]})) || { note "$out is not drawn: nothing to plot"; failed=1; return; }
  mesh=$(run_mesh)
  # A single frequency: a range around it (a line needs two frequencies).
  local xrange='' height=600 layout='' panel heading extra
  heading="$(gp_string "$title")${mesh:+ . \"\\n\" . $(gp_string "$mesh")}"
  ((${#freqs[@]} == 1)) && is_number "${freqs[0]}" && xrange="set xrange [$(calc "${freqs[0]} / 3"):$(calc "${freqs[0]} * 3")]"
  if ((${#panels[@]} > 1)); then
    height=$((100 + 430 * ${#panels[@]}))
    layout="set multiplot layout ${#panels[@]},1 title $heading"
  fi
  {
    echo "set terminal pngcairo size 900,$height noenhanced font 'Sans,12'"
    echo "set output $(gp_string "$out")"
    echo "set logscale x"
    echo "set format x '%g'"
    echo "set xlabel 'frequency (Hz)'"
    echo "set ylabel $(gp_string "$ylabel")"
    echo "set grid"
    echo "set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05"
    echo "$xrange"
    echo "set key top right"
    echo "$layout"
    for panel in "${panels[@]}"; do
      IFS='|' read -r col name colour <<<"$panel"
      if ((${#panels[@]} > 1)); then
        echo "set title $(gp_string "$name")"
      else
        echo "set title $heading"
      fi
      echo "set autoscale y; unset logscale y; unset xzeroaxis; set format y '% h'"
      echo "set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05"
      extra=''
      if [[ $ylabel == 1000/Q* ]]; then
        q_axis "$table" "$col"
        extra=$(q_negatives "$table" "$col")
      fi
      flat_range "$col"
      ((kcol > 0)) && extra+=", $(gp_string "$table") using 1:$col:(sprintf('$kname=%d', \$$kcol)) with labels offset 0,1 font ',9' notitle"
      echo "plot $(gp_string "$table") using 1:$col with linespoints lw 2 pt 7 ps 1.2 lc rgb '$colour' title $(gp_string "$name")$extra"
    done
    [[ -n $layout ]] && echo "unset multiplot"
  } >"$script"
  draw "$out" "$title${mesh:+ ($mesh)}" "$script"
}

if ((sweep)) && [[ -f $table ]]; then
  span=''
  ((${#freqs[@]} > 1)) && span=", $(pretty "${freqs[0]}") to $(pretty "${freqs[${#freqs[@]} - 1]}") Hz"
  if ((${#freqs[@]} == 0)); then
    note "$table has no rows: no curves"; failed=1
  elif [[ $table == sweep_p55.dat ]]; then
    ((all_measures)) && note "--all-measures: the shear test has one measure, the shear modulus"
    curves velocity_dispersion.png "$who: shear velocity against frequency$span" "velocity (m/s)" \
      5 "shear modulus" '#0072B2'
    curves attenuation.png "$who: 1000/Q of the shear modulus against frequency$span" "1000/Q" \
      6 "shear modulus" '#0072B2'
  elif ((all_measures)); then
    curves velocity_dispersion.png "$who: velocity of p33 against frequency$span" "velocity (m/s)" \
      5 "deltavol1 (solid 1)" '#0072B2' 10 "deltavol3 (solid 3)" '#D55E00' 15 "deltavol (weighted)" '#009E73'
    curves attenuation.png "$who: 1000/Q of p33 against frequency$span" "1000/Q" \
      6 "deltavol1 (solid 1)" '#0072B2' 11 "deltavol3 (solid 3)" '#D55E00' 16 "deltavol (weighted)" '#009E73'
  else
    curves velocity_dispersion.png "$who: velocity of p33 (deltavol1) against frequency$span" "velocity (m/s)" \
      5 "deltavol1 (solid 1)" '#0072B2'
    curves attenuation.png "$who: 1000/Q of p33 (deltavol1) against frequency$span" "1000/Q" \
      6 "deltavol1 (solid 1)" '#0072B2'
  fi
  if [[ -f zener_p33.dat && $table == sweep_p33.dat ]]; then
    zener_picture zener_p33.dat "$table" "$who: 1000/Q of p33 (deltavol1) computed and of the fitted Zener model$span" \
      p33 3 4 || { note "zener_fit.png could not be drawn"; failed=1; }
  fi
fi

((failed == 0)) || exit 4
