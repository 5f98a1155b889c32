#!/usr/bin/env bash
# Draws the result files of a comptest, comptest_mass or sheartest run as PNG
# pictures beside them, with gnuplot. Run with --help for the pictures, their
# names and the exit statuses.
set -uo pipefail
export LC_ALL=C
me=$(basename "$0")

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

  stiffness_attenuation.png    1000/Q of C11, C13, C33, C55 against frequency
  stiffness_velocity.png       velocities of C33, C11 (qP at 0 and 90 degrees)
                               and C55 against frequency
  angles_velocity.png          qP and qSV phase velocity against the angle
  angles_attenuation.png       qP and qSV 1000/Q against the angle, one line
                               per frequency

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
titled with the frequency of row I of the table; the maps of all cycles share
one colour range (the smallest to the largest value over every cycle), so
that their colours compare. The curves show the main measure: the modulus
from the solid-1 area change (deltavol1) for the compressibility tests, the
shear modulus for the shear test; --all-measures adds deltavol3 and the
weighted deltavol, each on its own axes (they can be negative and hundreds of
times larger).

Every title names the program, the data file (from the first line of the
results table) and the frequency. Maps are 900 x 760 pixels (cells as square
pixels, x = j to the right, y = k upwards, viridis colours); curves are
900 x 600 pixels (900 x 1390 with --all-measures; logarithmic frequency
axis). The axes of the maps are in metres when the cell side is known: from
--length, or from the line "hy = subinterval size (m)" of the run's trace
saved as trace.txt in RESULT_DIR (rockfem-example and scripts/example.sh do
this); otherwise they count cells. The files of a --refine K run hold its
K*nx x K*ny elements, drawn as such (their side from the trace's "refined
grid" line). The frequency of a single run is read from the results table
(else trace.txt or fort.16).

Options:
  --length METRES   side of the sample along y (sample_length of the data
                    file); the cell side is METRES / ny
  --cycle I         for a sweep run, draw the maps of cycle I only
  --program NAME    draw the results of NAME (comptest, comptest_mass,
                    sheartest or stiffness) when RESULT_DIR holds those of
                    several programs
  --all-measures    curves of deltavol3 and deltavol besides deltavol1
  --own-scale       each map of a sweep gets its own colour range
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
be read or a picture could not be drawn.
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
dir=. dir_given='' length='' cycle='' program='' all_measures=0 own_scale=0 log_colour=0 properties=
while (($#)); do
  case $1 in
    -h | --help) usage; exit 0 ;;
    --all-measures) all_measures=1; shift ;;
    --own-scale) own_scale=1; shift ;;
    --log-colour | --log-color) log_colour=1; shift ;;
    --length | --cycle | --program | --properties)
      (($# >= 2)) || die 2 "$1 needs a value (see --help)"
      declare "${1#--}=$2"; shift 2 ;;
    --length=* | --cycle=* | --program=* | --properties=*)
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
# ---- stiffness: stiffness.dat and angles.dat (no field files), drawn here ----
# Pictures: stiffness_attenuation.png (1000/Q of C11, C13, C33, C55 against
# frequency), stiffness_velocity.png (velocities of C33 and C11, the qP waves
# at 0 and 90 degrees, and of C55 against frequency), angles_velocity.png and
# angles_attenuation.png (qP and qSV against the angle from the vertical, one
# line per frequency).
if [[ $program == stiffness ]] || { [[ -z $program ]] && ((${#found[@]} == 0)) && [[ -f stiffness.dat ]]; }; then
  [[ -f stiffness.dat && -f angles.dat ]] || die 1 "no stiffness.dat and angles.dat in $(pwd)"
  gnuplot=${GNUPLOT:-gnuplot}
  command -v "$gnuplot" >/dev/null 2>&1 ||
    die 3 "gnuplot not found ('$gnuplot'); install the Debian package gnuplot-nox (scripts/setup.sh does)"
  nfreq=$(awk '!/^#/ && NF >= 13 { n++ } END { print n + 0 }' stiffness.dat)
  nang=$(awk '!/^#/ && NF >= 6 { n++ } END { print n + 0 }' angles.dat)
  ((nfreq > 0 && nang >= 19 * nfreq)) || die 4 "stiffness.dat or angles.dat holds no complete rows"
  echo "stiffness results in $(pwd): $nfreq frequency(ies)"
  work=$(mktemp -d) || die 4 "no temporary directory"
  trap 'rm -rf "$work"' EXIT
  awk '!/^#/ && NF >= 6 && $2 == 0' angles.dat >"$work/axes0"
  awk '!/^#/ && NF >= 6 && $2 == 90' angles.dat >"$work/axes90"
  sfailed=0
  sdraw() { # output title script
    if "$gnuplot" "$3" && [[ -s $1 ]]; then printf '  %-36s %s\n' "$1" "$2"; else note "$1 could not be drawn"; sfailed=1; fi
  }
  head="set terminal pngcairo size 900,600 noenhanced font 'Sans,12'
set grid
set key below
set bmargin 6
set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05"
  freqaxis="set logscale x
set format x '%g'
set xlabel 'frequency (Hz)'"
  cat >"$work/a.gp" <<EOG
$head
$freqaxis
set output 'stiffness_attenuation.png'
set title 'stiffness: 1000/Q of the equivalent medium against frequency'
set ylabel '1000/Q'
plot 'stiffness.dat' using 1:(1000*\$4/\$3) with linespoints lw 2 pt 7 title 'C11', \
     '' using 1:(1000*\$6/\$5) with linespoints lw 2 pt 7 title 'C13', \
     '' using 1:(1000*\$8/\$7) with linespoints lw 2 pt 7 title 'C33', \
     '' using 1:(1000*\$10/\$9) with linespoints lw 2 pt 7 title 'C55'
EOG
  sdraw stiffness_attenuation.png "stiffness: 1000/Q of C11, C13, C33, C55 against frequency" "$work/a.gp"
  cat >"$work/v.gp" <<EOG
$head
$freqaxis
set output 'stiffness_velocity.png'
set title 'stiffness: velocities of the equivalent medium against frequency'
set ylabel 'phase velocity (m/s)'
plot '$work/axes0' using 1:3 with linespoints lw 2 pt 7 title 'C33 (qP, vertical)', \
     '$work/axes90' using 1:3 with linespoints lw 2 pt 7 title 'C11 (qP, horizontal)', \
     '$work/axes0' using 1:5 with linespoints lw 2 pt 7 title 'C55 (qSV, vertical)'
EOG
  sdraw stiffness_velocity.png "stiffness: velocities of C33, C11, C55 against frequency" "$work/v.gp"
  if [[ -f zener_stiffness.dat ]]; then
    zener_picture zener_stiffness.dat stiffness.dat "stiffness: 1000/Q computed and of the fitted Zener model" \
      C11 3 4 C33 7 8 C55 9 10 || { note "zener_fit.png could not be drawn"; sfailed=1; }
  fi
  for what in velocity attenuation; do
    if [[ $what == velocity ]]; then cp=3 cs=5 yl='phase velocity (m/s)'; else cp=4 cs=6 yl='1000/Q'; fi
    cat >"$work/$what.gp" <<EOG
$head
set terminal pngcairo size 1000,600 noenhanced font 'Sans,12'
set key outside right top vertical
set bmargin
set output 'angles_$what.png'
set title 'stiffness: qP (solid) and qSV (dashed) $what against the angle from the vertical'
set xlabel 'angle from the vertical (degrees)'
set xrange [0:90]
set xtics 15
set ylabel '$yl'
n = $nfreq
plot for [i=0:n-1] 'angles.dat' every ::(19*i)::(19*i+18) using 2:$cp with lines lw 2 lc i+1 dt 1 \
       title sprintf('qP %g Hz', real(system(sprintf("awk '!/^#/ && NF >= 13 { if (++k == %d) print \$1 }' stiffness.dat", i+1)))), \
     for [i=0:n-1] 'angles.dat' every ::(19*i)::(19*i+18) using 2:$cs with lines lw 2 lc i+1 dt 2 notitle
EOG
    sdraw "angles_$what.png" "stiffness: qP and qSV $what against angle" "$work/$what.gp"
  done
  ((sfailed == 0)) || exit 4
  exit 0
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
  comptest) pfile=mod_pressure_p33 gfile=mod_grad_pressure_p33 table=sweep_p33.dat ;;
  comptest_mass) pfile=mod_pressure_p33_ice gfile=mod_grad_pressure_p33_ice table=sweep_p33.dat ;;
  sheartest) pfile=mod_pressure_p55_ice gfile=mod_grad_pressure_p55_ice table=sweep_p55.dat ;;
esac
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

nx=0 ny=0 ncells=0 nblocks=0
if [[ -f $pfile ]]; then
  # The first block ends where cell (1,1) comes again (the next cycle) or at the end.
  read -r nx ny nfirst nlines < <(awk '
    NF >= 3 { if (n > 0 && $1 == 1 && $2 == 1) done = 1
              if (!done) { if ($1 > nx) nx = $1; if ($2 > ny) ny = $2; nfirst++ }
              n++ }
    END { print nx + 0, ny + 0, nfirst + 0, n + 0 }' "$pfile")
  ncells=$((nx * ny))
  ((nlines > 0)) || die 4 "$pfile is empty"
  ((nfirst == ncells)) ||
    die 4 "$pfile: the first block has $nfirst lines, not nx*ny = $nx*$ny (lines 'j k |p|', k outer, j inner)"
  # Every cycle's block on the same grid: a --converge sweep writes each
  # cycle on the grid it reached, which one set of maps cannot show.
  other=$(awk -v n="$ncells" 'NF >= 3 { if ($1 == 1 && $2 == 1 && len > 0) { if (len != n) { print len; exit } len = 0 }
                                        len++ }' "$pfile")
  [[ -z $other ]] ||
    die 4 "$pfile holds cycles on grids of different sizes ($ncells and $other lines; a --converge run writes each cycle on the grid it reached): draw a run with --refine K instead"
  nblocks=$((nlines / ncells))
  ((nlines % ncells == 0)) || note "$pfile ends with an incomplete block of $((nlines % ncells)) lines; it is not drawn"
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

# Cell side h: --length, else the trace; without either the axes count cells.
h='' hsource=''
if ((ny > 0)); then
  if [[ -n $length ]]; then
    h=$(calc "$length / $ny") hsource="--length $length m"
  elif [[ -f trace.txt ]]; then
    # a --refine run's files hold its elements: their side is on the "refined grid" line
    t=$(awk '/refined grid: elements per cell side/ { print $NF; exit }' trace.txt)
    is_number "${t:-x}" || t=$(awk '/hy = subinterval size/ { print $NF; exit }' trace.txt)
    is_number "${t:-x}" && h=$(calc "$t + 0") hsource="trace.txt"
  fi
  [[ -n $h ]] || note "the cell side is unknown (no trace.txt with 'hy = subinterval size' and no --length): map axes count cells"
fi

if [[ -n $cycle ]]; then
  ((nblocks > 0)) || die 2 "--cycle $cycle: there is no pressure file to draw"
  ((cycle <= nblocks)) || die 2 "--cycle $cycle: the run has $nblocks cycle(s)"
fi

# What every title begins with: the program and, when known, the data file.
who=$label
[[ -n $data_name ]] && who="$label, ${data_name##*/}"

summary="$label results in $(pwd):"
((nblocks > 0)) && summary+=" $nx x $ny cells,"
[[ -n $h ]] && summary+=" cell side $(pretty "$h") m (from $hsource),"
((nblocks > 0)) && summary+=" $nblocks cycle(s)"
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
# grid of $5 x $6 cells, $2: output, $3: title, $4: colour-bar label; $7: the
# colour range "lo:hi" (empty: the map's own), $8: lin or log colour scale.
map() {
  local data=$1 out=$2 title=$3 cblabel=$4 cols=$5 rows=$6 range=${7:-} scale=${8:-lin} xy half style
  local cbscale='' script=$work/map.gp
  if [[ -z $range ]]; then
    local which=finite
    [[ $scale == log ]] && which="finite positive"
    range=$(colour_range "$scale" "$data") || { note "$out is not drawn: no $which value"; failed=1; return; }
  fi
  [[ $scale == log ]] && cbscale="set logscale cb"
  # Cell (j,k) covers [(j-1)h, jh] x [(k-1)h, kh]; without h the axes count cells.
  if [[ -n $h ]]; then
    awk -v h="$h" '{ printf "%.17g %.17g %s\n", ($1 - 0.5) * h, ($2 - 0.5) * h, $3 }' "$data" >"$work/xy"
    half=$(calc "$h / 2")
    xy="set xrange [0:$(calc "$nx * $h")]; set yrange [0:$(calc "$ny * $h")]
set xlabel 'x (m)'; set ylabel 'y (m)'"
  else
    cp "$data" "$work/xy"
    half=0.5
    xy="set xrange [0.5:$nx.5]; set yrange [0.5:$ny.5]
set xlabel 'cell column j'; set ylabel 'cell row k'"
  fi
  # An image needs a grid of at least 2 x 2 cells; a single row or column is drawn as boxes.
  if ((cols >= 2 && rows >= 2)); then
    style="using 1:2:3 with image"
  else
    style="using 1:2:($half):($half):3 with boxxyerror fillstyle solid 1.0 noborder linecolor palette"
  fi
  cat >"$script" <<EOG
set terminal pngcairo size 900,760 noenhanced font 'Sans,12'
set output $(gp_string "$out")
set title $(gp_string "${title%%: *}") . "\n" . $(gp_string "${title#*: }")
$xy
set cblabel $(gp_string "$cblabel")
set cbrange [$range]
$cbscale
# Tick labels of bounded width and room right of the colour box, so that the
# colour-bar label is never cut at the picture's edge.
set format cb '%.3g'
set rmargin 16
set size ratio -1
set tics out
unset key
$palette
# Cells without a value (the border of the gradient map) show this grey.
set object 1 rectangle from graph 0,0 to graph 1,1 behind fillcolor rgb '#c8c8c8' fillstyle solid 1.0 noborder
plot $(gp_string "$work/xy") $style
EOG
  draw "$out" "$title" "$script"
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

if ((nblocks > 0)); then
  ninterior=$(((nx > 2 && ny > 2) ? (nx - 2) * (ny - 2) : 0))
  if [[ -f $gfile ]] && ((ninterior == 0)); then
    note "a $nx x $ny sample has no interior cells: no pressure-gradient map"
  elif [[ ! -f $gfile ]]; then
    note "no pressure-gradient file $gfile"
  else
    glines=$(awk 'NF >= 3 { n++ } END { print n + 0 }' "$gfile")
  fi
  # One colour range for the maps of every cycle (unless --own-scale), over
  # the complete blocks of each file.
  scale=lin
  ((log_colour)) && scale=log
  prange='' grange=''
  if ((sweep && !own_scale)); then
    block "$pfile" 1 $((nblocks * ncells)) 0 >"$work/all"
    prange=$(colour_range "$scale" "$work/all") || prange=''
    if ((ninterior > 0)) && [[ -f $gfile ]]; then
      block "$gfile" 1 $((glines / ninterior * ninterior)) 1 >"$work/all"
      grange=$(colour_range "$scale" "$work/all") || grange=''
    fi
  fi
  for ((c = 1; c <= nblocks; c++)); do
    [[ -n $cycle ]] && ((c != cycle)) && continue
    suffix='' when=$(at_freq "$c")
    ((sweep)) && suffix=_cycle$c when="$when, cycle $c of $nblocks"
    block "$pfile" $(((c - 1) * ncells + 1)) $((c * ncells)) 0 >"$work/cells"
    map "$work/cells" "pressure_map$suffix.png" "$who: fluid pressure |p|$when" \
      "|p| (Pa per Pa of applied stress)" "$nx" "$ny" "$prange" "$scale"
    if ((ninterior > 0)) && [[ -f $gfile ]]; then
      if ((glines < c * ninterior)); then
        note "$gfile has no complete block for cycle $c"; failed=1
      else
        block "$gfile" $(((c - 1) * ninterior + 1)) $((c * ninterior)) 1 >"$work/cells"
        map "$work/cells" "pressure_gradient_map$suffix.png" "$who: fluid pressure gradient |grad p|$when" \
          "|grad p| (Pa/m per Pa of applied stress)" $((nx - 2)) $((ny - 2)) "$grange" "$scale"
      fi
    fi
  done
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
    jcol=0 kcol=0
    for i in "${!header[@]}"; do
      [[ ${header[$i]} == j ]] && jcol=$((i + 1))
      [[ ${header[$i]} == k ]] && kcol=$((i + 1))
    done
    if ((jcol == 0 || kcol == 0)); then
      note "$properties: the header names no columns j and k: no property maps"; failed=1
    else
      for i in "${!header[@]}"; do
        name=${header[$i]}
        [[ $name == j || $name == k ]] && continue
        # the first line that is not blank is the header; '#' lines after it are comments
        awk -v j="$jcol" -v k="$kcol" -v c=$((i + 1)) 'NF == 0 { next } !seen { seen = 1; next }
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
curves() {
  local out=$1 title=$2 ylabel=$3 panels=() col name colour script=$work/curve.gp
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
  # A single frequency: a range around it (a line needs two frequencies).
  local xrange='' height=600 layout='' panel
  ((${#freqs[@]} == 1)) && is_number "${freqs[0]}" && xrange="set xrange [$(calc "${freqs[0]} / 3"):$(calc "${freqs[0]} * 3")]"
  if ((${#panels[@]} > 1)); then
    height=$((100 + 430 * ${#panels[@]}))
    layout="set multiplot layout ${#panels[@]},1 title $(gp_string "$title")"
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
        echo "set title $(gp_string "$title")"
      fi
      echo "set autoscale y"
      flat_range "$col"
      echo "plot $(gp_string "$table") using 1:$col with linespoints lw 2 pt 7 ps 1.2 lc rgb '$colour' title $(gp_string "$name")"
    done
    [[ -n $layout ]] && echo "unset multiplot"
  } >"$script"
  draw "$out" "$title" "$script"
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
