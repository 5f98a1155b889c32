# The pictures of a stiffness run (stiffness.dat, angles.dat), sourced by
# plot.sh, whose helpers (note, die, gp_string, calc, pretty, q_axis,
# q_negatives, trace_mesh, zener_picture) and options ($data, $log_q,
# $all_frequencies, $gnuplot) it uses. stiffness_pictures draws them in the
# current directory and ends the script: status 0, or 4 when one could not be
# drawn.
#
# C11, C33 and C55 are the moduli of waves along the axes (qP horizontal, qP
# vertical, the shear wave), so each has a velocity and a 1000/Q; C13 couples
# the two normal strains and has no wave of its own: its Re and Im are drawn
# on their own.

# Viridis from dark purple to a green-yellow short of the last, pale stop (a
# line in that stop hardly shows on white): the colour of a fraction t in
# [0, 1] as #rrggbb.
viridis_line_colour() { # t
  awk -v t="$1" 'BEGIN {
    split("#440154 #472D7B #3B528B #2C728E #21908C #27AD81 #5DC863 #AADC32 #FDE725", c, " ")
    x = 0.85 * t * 8; i = int(x); if (i >= 8) i = 7; f = x - i
    for (k = 0; k < 3; k++) {
      a = hex(substr(c[i + 1], 2 + 2 * k, 2)); b = hex(substr(c[i + 2], 2 + 2 * k, 2))
      printf (k ? "%02X" : "#%02X"), int(a + f * (b - a) + 0.5) } }
    function hex(s,   d, v, j) { d = "0123456789ABCDEF"; v = 0
      for (j = 1; j <= 2; j++) v = 16 * v + index(d, toupper(substr(s, j, 1))) - 1; return v }'
}

stiffness_pictures() {
  [[ -f stiffness.dat && -f angles.dat ]] || die 1 "no stiffness.dat and angles.dat in $(pwd)"
  local nfreq nang work sfailed=0 who mesh name
  nfreq=$(awk '!/^#/ && NF >= 13 { n++ } END { print n + 0 }' stiffness.dat)
  nang=$(awk '!/^#/ && NF >= 6 { n++ } END { print n + 0 }' angles.dat)
  ((nfreq > 0 && nang >= 19 * nfreq)) || die 4 "stiffness.dat or angles.dat holds no complete rows"
  echo "stiffness results in $(pwd): $nfreq frequency(ies)"
  work=$(mktemp -d "${TMPDIR:-/tmp}/rockfem-plot.XXXXXX") || die 4 "no temporary directory"
  trap 'rm -rf "$work"' EXIT

  # Titles: the program, the data file (a "# stiffness, data file: NAME"
  # first line, else --data) and the mesh.
  name=$(awk 'NR == 1 && /^# .*, data file: / { sub(/^# [^,]*, data file: /, ""); print; exit }' stiffness.dat)
  name=${name:-$data}
  who="stiffness${name:+, ${name##*/}}"
  [[ -n $name ]] || note "stiffness.dat does not name its data file: the titles name none (give it with --data NAME)"
  mesh=$(trace_mesh)
  sdraw() { # output title script
    if "$gnuplot" "$3" && [[ -s $1 ]]; then
      printf '  %-36s %s\n' "$1" "$2${mesh:+ ($mesh)}"
    else
      note "$1 could not be drawn"
      sfailed=1
    fi
  }
  heading() { # what -> a gnuplot title of three lines
    printf '%s . "\\n" . %s . "\\n" . %s' "$(gp_string "$who")" "$(gp_string "$1")" "$(gp_string "${mesh:-mesh unknown}")"
  }

  # frequency, 1000/Q of C11, C33, C55, Re and Im of C13 (GPa)
  awk '!/^#/ && NF >= 13 { printf "%s %.17g %.17g %.17g %.17g %.17g\n", $1, 1000 * $4 / $3, 1000 * $8 / $7,
                                  1000 * $10 / $9, $5 / 1e9, $6 / 1e9 }' stiffness.dat >"$work/moduli"
  awk '!/^#/ && NF >= 6 && $2 == 0' angles.dat >"$work/axes0"
  awk '!/^#/ && NF >= 6 && $2 == 90' angles.dat >"$work/axes90"
  local head="set terminal pngcairo size 900,600 noenhanced font 'Sans,12'
set grid
set key outside right top vertical reverse Left samplen 3 spacing 1.3
set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05
set logscale x
set format x '%g'
set xlabel 'frequency (Hz)'"
  local c33='#0072B2' c11='#D55E00' c55='#009E73'

  cat >"$work/a.gp" <<EOG
$head
set output 'stiffness_attenuation.png'
set title $(heading "1000/Q of the equivalent medium against frequency")
set ylabel '1000/Q'
$(q_axis "$work/moduli" 2 3 4)
plot '$work/moduli' using 1:3 with linespoints lw 2 pt 7 lc rgb '$c33' title 'C33 (qP, vertical)', \
     '' using 1:2 with linespoints lw 2 pt 5 lc rgb '$c11' title 'C11 (qP, horizontal)', \
     '' using 1:4 with linespoints lw 2 pt 9 lc rgb '$c55' title 'C55 (shear)' \
     $(q_negatives "$work/moduli" 3)$(q_negatives "$work/moduli" 2 | sed 's/title .*/notitle/')$(q_negatives "$work/moduli" 4 | sed 's/title .*/notitle/')
EOG
  sdraw stiffness_attenuation.png "$who: 1000/Q of C11, C33, C55 against frequency" "$work/a.gp"

  # qP and qSV on axes of their own: the anisotropy (C11 against C33) is a
  # fraction of a percent beside the gap between qP and qSV.
  cat >"$work/v.gp" <<EOG
$head
set terminal pngcairo size 900,900 noenhanced font 'Sans,12'
set output 'stiffness_velocity.png'
set multiplot layout 2,1 title $(heading "velocities of the equivalent medium against frequency")
set ylabel 'phase velocity (m/s)'
set title 'qP waves: C33 (vertical) and C11 (horizontal)'
plot '$work/axes0' using 1:3 with linespoints lw 2 pt 7 lc rgb '$c33' title 'C33 (qP, vertical)', \
     '$work/axes90' using 1:3 with linespoints lw 2 pt 5 lc rgb '$c11' title 'C11 (qP, horizontal)'
set title 'shear wave: C55'
plot '$work/axes0' using 1:5 with linespoints lw 2 pt 9 lc rgb '$c55' title 'C55 (shear)'
unset multiplot
EOG
  sdraw stiffness_velocity.png "$who: velocities of C33, C11 (qP) and C55 (shear) against frequency" "$work/v.gp"

  cat >"$work/c13.gp" <<EOG
$head
set output 'stiffness_c13.png'
set title $(heading "C13, the coupling of the two normal strains (no wave of its own)")
set ylabel 'Re C13 (GPa)'
set y2label 'Im C13 (GPa)'
set ytics nomirror
set y2tics
plot '$work/moduli' using 1:5 with linespoints lw 2 pt 7 lc rgb '$c33' title 'Re C13 (left axis)', \
     '' using 1:6 axes x1y2 with linespoints lw 2 pt 5 dt 2 lc rgb '$c11' title 'Im C13 (right axis)'
EOG
  sdraw stiffness_c13.png "$who: Re and Im of C13 against frequency" "$work/c13.gp"

  if [[ -f zener_stiffness.dat ]]; then
    zener_picture zener_stiffness.dat stiffness.dat "$who: 1000/Q computed and of the fitted Zener model" \
      C11 3 4 C33 7 8 C55 9 10 || { note "zener_fit.png could not be drawn"; sfailed=1; }
  fi

  angle_pictures "$work" "$nfreq"
  ((sfailed == 0)) || exit 4
  exit 0
}

# The waves by angle: qP and qSV in panels of their own, one line per
# frequency (five across the sweep, every one with --all-frequencies), a
# sequential colour per frequency; the velocity in % of its value at 0 degrees
# (the frequency changes the velocity more than the angle does).
angle_pictures() { # work nfreq
  local work=$1 nfreq=$2 picks=() i n t colour f v0p v0s lines_p='' lines_s='' qp='' qs='' legend keyset
  if ((all_frequencies || nfreq <= 5)); then
    for ((i = 0; i < nfreq; i++)); do picks+=("$i"); done
  else
    for ((i = 0; i < 5; i++)); do picks+=($(((i * (nfreq - 1) + 2) / 4))); done
  fi
  # block b of the file: the rows of the b-th frequency, with the velocities
  # relative to those at 0 degrees
  awk -v want=" ${picks[*]} " '!/^#/ && NF >= 6 {
      if ($1 != f) { f = $1; b++; if (index(want, " " (b - 1) " ")) { if (n++) printf "\n\n"; keep = 1 } else keep = 0 }
      if (!keep) next
      if ($2 == 0) { vp = $3; vs = $5 }
      printf "%s %s %.17g %s %.17g %s %s %s\n", $1, $2, 100 * ($3 / vp - 1), $4, 100 * ($5 / vs - 1), $6, vp, vs }' \
    angles.dat >"$work/angles"
  n=${#picks[@]}
  # the legend: rounded frequencies (and the velocity at 0 degrees) when
  # they are few, a colour bar of the frequency otherwise
  legend=1
  ((n > 8)) && legend=0
  for ((i = 0; i < n; i++)); do
    t=0
    ((n > 1)) && t=$(calc "$i / ($n - 1)")
    colour=$(viridis_line_colour "$t")
    read -r f v0p v0s < <(awk -v b="$i" 'BEGIN { RS = ""; FS = "\n" } NR == b + 1 { split($1, a, " "); print a[1], a[7], a[8] }' \
      "$work/angles")
    local style="with lines lw 2.5 lc rgb '$colour'"
    if ((legend)); then
      lines_p+="${lines_p:+, }'$work/angles' index $i using 2:3 $style title '$(pretty_round "$f") Hz, $(printf '%.0f' "$v0p") m/s at 0°'"
      lines_s+="${lines_s:+, }'$work/angles' index $i using 2:5 $style title '$(pretty_round "$f") Hz, $(printf '%.0f' "$v0s") m/s at 0°'"
      qp+="${qp:+, }'$work/angles' index $i using 2:4 $style title '$(pretty_round "$f") Hz'"
      qs+="${qs:+, }'$work/angles' index $i using 2:6 $style title '$(pretty_round "$f") Hz'"
    else
      lines_p+="${lines_p:+, }'$work/angles' index $i using 2:3 $style notitle"
      lines_s+="${lines_s:+, }'$work/angles' index $i using 2:5 $style notitle"
      qp+="${qp:+, }'$work/angles' index $i using 2:4 $style notitle"
      qs+="${qs:+, }'$work/angles' index $i using 2:6 $style notitle"
    fi
  done
  # A colour bar of the frequency: the palette of the lines on a
  # logarithmic axis, shown by one invisible point.
  local fmin fmax bar=''
  read -r fmin fmax < <(awk 'NF >= 6 { if (!n++ || $1 < lo) lo = $1; if ($1 > hi) hi = $1 } END { print lo, hi }' "$work/angles")
  if ((!legend)); then
    bar="set palette defined (0 '#440154', 1 '#472D7B', 2 '#3B528B', 3 '#2C728E', 4 '#21908C', 5 '#27AD81', 6 '#5DC863', 6.8 '#A0DA39')
set logscale cb
set cbrange [$fmin:$fmax]
set format cb '%g'
set cblabel 'frequency (Hz)'
set colorbox user origin screen 0.86, screen 0.2 size screen 0.025, screen 0.6"
  fi
  keyset="set key outside right top vertical reverse Left samplen 2.5 spacing 1.2 title 'frequency' left"
  ((legend)) || keyset="unset key
set rmargin at screen 0.8"
  local onepoint=", 1/0 with points lc palette cb $fmin notitle"
  ((legend)) && onepoint=''
  local common="set terminal pngcairo size 1000,900 noenhanced font 'Sans,12'
set grid
$keyset
$bar
set xlabel 'angle from the vertical (degrees)'
set xrange [0:90]
set xtics 15"
  cat >"$work/angles_v.gp" <<EOG
$common
set output 'angles_velocity.png'
set multiplot layout 2,1 title $(heading "phase velocity against the angle from the vertical, in % of its value at 0°")
set ylabel 'change from 0° (%)'
set title 'qP'
plot $lines_p$onepoint
set title 'qSV'
plot $lines_s$onepoint
unset multiplot
EOG
  sdraw angles_velocity.png "$who: qP and qSV velocity against angle, $n frequencies" "$work/angles_v.gp"
  cat >"$work/angles_q.gp" <<EOG
$common
set output 'angles_attenuation.png'
set multiplot layout 2,1 title $(heading "1000/Q against the angle from the vertical")
set ylabel '1000/Q'
set title 'qP'
$(q_axis "$work/angles" 4)
plot $qp$onepoint$(q_negatives "$work/angles" 4 2)
set title 'qSV'
unset logscale y
set autoscale y
$(q_axis "$work/angles" 6)
plot $qs$onepoint$(q_negatives "$work/angles" 6 2)
unset multiplot
EOG
  sdraw angles_attenuation.png "$who: qP and qSV 1000/Q against angle, $n frequencies" "$work/angles_q.gp"
}

# A frequency for a legend: three significant digits, written without an
# exponent (1000, 1470, 6.81).
pretty_round() { awk -v v="$1" 'BEGIN { printf "%.10g", sprintf("%.3g", v + 0) + 0 }'; }
