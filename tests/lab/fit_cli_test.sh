#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# dorvane-lab fit, curve and plot as a user calls them: outputs, exit statuses, messages.
set -u
lab="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Prints the JSON value of a parameter from `fit --json`.
json_value() { grep "\"$1\": {" "$2" | sed 's/.*"value": \([^,]*\),.*/\1/'; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

# curve -> fit: the windows' own curve, fitted, gives back the windows' parameters.
"$lab" curve --radius1 0.2 --radius2 0.35 --lum1 0.6 --lum2 0.4 --inclination 85 --points 360 \
    >"$work/curve.csv" || fail "curve exit $?"
tail -n +2 "$work/curve.csv" | awk -F, '{ print $1 ", " $4 }' >"$work/curve.txt"
"$lab" fit "$work/curve.txt" --json >"$work/fit.json" 2>"$work/fit.err" || fail "fit exit $?"
for want in "radius1 0.2" "radius2 0.35" "fraction 0.6" "inclination 85" "shift 0" "scale 1"; do
    set -- $want
    got=$(json_value "$1" "$work/fit.json")
    near "$got" "$2" 1e-5 || fail "round trip $1: want $2 got $got"
done
grep -q "masses do not change" "$work/fit.err" || fail "no word about the masses"
grep -q '"lum1": "0.6"' "$work/fit.json" || fail "windows' texts: $(grep windows "$work/fit.json")"

# --write-data: the chooser's format, readable again; --residuals: a CSV with a header.
"$lab" fit "$work/curve.txt" --write-data "$work/shifted.txt" --residuals "$work/res.csv" \
    >/dev/null 2>&1 || fail "fit --write-data exit $?"
[ "$(wc -l <"$work/shifted.txt")" -eq 360 ] || fail "write-data lines"
head -1 "$work/res.csv" | grep -qx "phase,data,model,residual" || fail "residuals header"
"$lab" fit "$work/shifted.txt" >/dev/null 2>&1 || fail "written data do not read back"

# Starts, held values and a model given by name.
"$lab" fit "$work/curve.txt" --start radius1=0.3,radius2=0.3 --start fraction=0.5 --fix scale=1 \
    --json >"$work/start.json" 2>/dev/null || fail "fit --start --fix exit $?"
grep -q '"scale": {"status": "fixed"' "$work/start.json" || fail "--fix scale=1 not held"
"$lab" curve --params radius1=0.15,radius2=0.25,fraction=0.7 --params inclination=86 \
    --samples 10 >"$work/model.csv" || fail "curve --params exit $?"
[ "$(wc -l <"$work/model.csv")" -eq 11 ] || fail "curve --params rows"
"$lab" curve --params radius1=0.15,radius2=0.25 >/dev/null 2>&1
[ $? -eq 2 ] || fail "curve --params without fraction and inclination"

# A batch with one bad file: the others are fitted, the status is 1 and stderr counts.
printf '0.1, 1\n0.2, x\n' >"$work/bad.txt"
cp "$work/curve.txt" "$work/other.txt"
"$lab" fit "$work/curve.txt" "$work/bad.txt" "$work/other.txt" >"$work/batch.csv" \
    2>"$work/batch.err"
status=$?
[ "$status" -eq 1 ] || fail "batch exit $status, want 1"
[ "$(wc -l <"$work/batch.csv")" -eq 4 ] || fail "batch rows: $(cat "$work/batch.csv")"
grep -q "1 of 3 files could not be fitted" "$work/batch.err" || fail "batch count: $(cat "$work/batch.err")"
grep "bad.txt" "$work/batch.csv" | grep -q "error: Cannot read" || fail "bad row"
[ "$(grep -c ',ok$' "$work/batch.csv")" -eq 2 ] || fail "good rows: $(cat "$work/batch.csv")"

# --shard K/N takes every N-th file of a --from list from the K-th.
printf '%s\n' "$work/curve.txt" "$work/bad.txt" "$work/other.txt" >"$work/list"
"$lab" fit --from "$work/list" --shard 1/2 >"$work/shard.csv" 2>/dev/null
[ $? -eq 1 ] && [ "$(wc -l <"$work/shard.csv")" -eq 2 ] && grep -q bad.txt "$work/shard.csv" ||
    fail "shard 1/2: $(cat "$work/shard.csv")"
"$lab" fit --from "$work/list" --shard 0/2 >"$work/shard.csv" 2>/dev/null || fail "shard 0/2"
[ "$(wc -l <"$work/shard.csv")" -eq 3 ] || fail "shard 0/2 rows"

# Wrong usage: status 2.
for call in "fit --shard 2/2 $work/curve.txt" "fit --loss bogus $work/curve.txt" \
    "fit --fix radius3=1 $work/curve.txt" "plot $work/curve.txt -o $work/figure.jpg" \
    "curve --points 0"; do
    "$lab" $call >/dev/null 2>&1
    status=$?
    [ "$status" -eq 2 ] || fail "$call: exit $status, want 2"
done

# plot draws without a display.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$lab" plot "$work/curve.txt" --fit \
    -o "$work/figure.png" --title "Round trip" 2>/dev/null || fail "plot exit $?"
file "$work/figure.png" | grep -q "PNG image data, 1200 x 900" || fail "figure: $(file "$work/figure.png")"

# A time series, folded on the fly: the fit gives the corrected epoch.
awk 'NR > 1 { split($0, f, ","); for (k = 0; k < 3; ++k) printf "%.8f,%.8f\n", 100 + 2.5 * (f[1] + k + 0.01), f[3] * 4 }' \
    "$work/curve.csv" | sort -n >"$work/series.csv"
"$lab" fit "$work/series.csv" --period 2.5 --epoch 100 --json >"$work/series.json" 2>/dev/null ||
    fail "series fit exit $?"
epoch=$(grep corrected_epoch "$work/series.json" | sed 's/.*: \([^,]*\),/\1/')
near "$epoch" 100.025 1e-4 || fail "corrected epoch $epoch, want 100.025"

# A trend in time: the third orbit observed ten orbits later and 2 % brighter is a stretch of its
# own, with its level found; the windows' texts give way to the reason.
awk -F, '{ late = $1 > 105; printf "%.8f,%.8f\n", $1 + (late ? 25 : 0), $2 * (late ? 1.02 : 1) }' \
    "$work/series.csv" >"$work/stretches.csv"
"$lab" fit "$work/stretches.csv" --period 2.5 --epoch 100 --detrend 0 --json \
    >"$work/stretches.json" 2>/dev/null || fail "fit --detrend exit $?"
grep -q '"trend": {"degree": 0, "stretches": \[{.*}, {.*"coefficients": \[{"value": 1.0[12]' \
    "$work/stretches.json" || fail "trend: $(grep '"trend"' "$work/stretches.json")"
"$lab" fit "$work/stretches.csv" --period 2.5 --epoch 100 >"$work/untrended.txt" 2>/dev/null ||
    fail "fit without --detrend exit $?"
grep -q "residuals are structured.*(--detrend 2)" "$work/untrended.txt" ||
    fail "no word on a trend in time: $(cat "$work/untrended.txt")"
grep -q '"windows_reason": "the windows have no trend in time"' "$work/stretches.json" ||
    fail "windows' texts with a trend: $(grep windows "$work/stretches.json")"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$lab" plot "$work/stretches.csv" --fit \
    --period 2.5 --epoch 100 --detrend 0 -o "$work/stretches.png" 2>/dev/null ||
    fail "plot --detrend exit $?"
printf 'file,period,epoch\n%s,2.5,100\n' "$work/stretches.csv" >"$work/stretches_list.csv"
"$lab" survey --from "$work/stretches_list.csv" -o "$work/stretches_survey.csv" --detrend 0 \
    2>/dev/null || fail "survey --detrend exit $?"
grep -q ',ok,' "$work/stretches_survey.csv" || fail "survey --detrend: $(cat "$work/stretches_survey.csv")"
# The period refined with the star's own model is refined with a trend too (the fold it refines
# on has no times, and the trend no part in the shape).
printf 'file\n%s\n' "$work/series.csv" >"$work/series_list.csv"
survey_period() {
    "$lab" survey --from "$work/series_list.csv" -o "$work/$1.csv" --ld quadratic "${@:2}" \
        2>/dev/null || fail "survey $* exit $?"
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "period") c = i } NR == 2 { print $c }' \
        "$work/$1.csv"
}
plain_period=$(survey_period plain_period)
trend_period=$(survey_period trend_period --detrend 0)
[ "$plain_period" = "$trend_period" ] ||
    fail "period refined with the model $plain_period, with --detrend $trend_period"

# More records than the windows hold: fit and plot read them all, --write-data writes what the
# windows read (1000 phase bins), and curve --at still reads as the windows do.
"$lab" curve --params radius1=0.2,radius2=0.35,fraction=0.6,inclination=85 --samples 3600 |
    tail -n +2 | awk -F, '{ print $1 ", " $4 }' >"$work/long.txt"
"$lab" fit "$work/long.txt" --write-data "$work/long_binned.txt" --json >"$work/long.json" \
    2>/dev/null || fail "fit of 3600 records exit $?"
grep -q '"points": 3600' "$work/long.json" || fail "long fit points: $(grep points "$work/long.json")"
[ "$(wc -l <"$work/long_binned.txt")" -eq 1000 ] || fail "long write-data lines"
"$lab" curve --params radius1=0.2,radius2=0.3,fraction=0.5,inclination=85 --at "$work/long_binned.txt" \
    >/dev/null 2>&1 || fail "curve --at the binned data exit $?"
"$lab" curve --params radius1=0.2,radius2=0.3,fraction=0.5,inclination=85 --at "$work/long.txt" \
    >/dev/null 2>&1
[ $? -eq 1 ] || fail "curve --at took more than 1001 records"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$lab" plot "$work/long.txt" --fit \
    -o "$work/long.png" 2>/dev/null || fail "plot of 3600 records exit $?"

# Partial eclipses with two solutions the data cannot tell apart (radii 0.25 and 0.2, fraction
# 0.6, inclination 82, noise 0.003): both are reported, in every form.
partial="$(dirname "$0")/partial_eclipses.txt"
"$lab" fit "$partial" >"$work/partial.txt" 2>/dev/null || fail "partial fit exit $?"
grep -q "^Alternative solutions:" "$work/partial.txt" && grep -q -- "--prior light_ratio=" "$work/partial.txt" ||
    fail "partial: no alternatives in $(cat "$work/partial.txt")"
"$lab" fit "$partial" --json 2>/dev/null | grep -q '"alternatives": \[{"delta_chi2": ' ||
    fail "partial: no alternatives in the JSON"
"$lab" fit "$partial" "$partial" 2>/dev/null | tail -n +2 | grep -c ',alternatives: 1$' | grep -qx 2 ||
    fail "partial: batch status"

# The model beyond the windows': a limb-darkened curve with long exposures. Fitted with uniform
# disks the residuals are structured and the fit says what may be missing; fitted with its own
# model they are not, and the windows' texts give way to the reason they cannot show it.
"$lab" curve --params radius1=0.15,radius2=0.12,fraction=0.6,inclination=88 --ld quadratic \
    --exposure 0.01 --samples 1000 | tail -n +2 |
    awk -F, 'BEGIN { srand(3) } { print $1 ", " $3 + 0.0002 * (rand() + rand() + rand() - 1.5) }' \
        >"$work/ld.txt" || fail "curve --ld exit $?"
"$lab" fit "$work/ld.txt" >"$work/uniform.txt" 2>/dev/null || fail "uniform fit exit $?"
grep -q "residuals are structured.*limb darkening (--ld quadratic)" "$work/uniform.txt" ||
    fail "no word on structured residuals: $(cat "$work/uniform.txt")"
grep -q -- "--detrend" "$work/uniform.txt" && fail "a trend in time offered for a file without times"
"$lab" fit "$work/ld.txt" --ld quadratic --exposure 0.01 >"$work/ld_fit.txt" 2>/dev/null ||
    fail "quadratic fit exit $?"
grep -q "structured" "$work/ld_fit.txt" && fail "structured residuals for the right model"
grep -q "No texts for the windows: the windows draw uniform disks" "$work/ld_fit.txt" ||
    fail "no reason for the missing windows' texts: $(cat "$work/ld_fit.txt")"

# Light between the eclipses, all the way round: curve draws it (coefficients by name), fit
# finds it and writes it in the batch CSV after the parameters, and those numbers, taken in the
# columns' order, give curve the very model the fit's residuals were taken from.
"$lab" curve --params radius1=0.15,radius2=0.12,fraction=0.6,inclination=88,a1=0.003,b1=-0.002 \
    --harmonics 1 --samples 1000 | tail -n +2 |
    awk -F, 'BEGIN { srand(5) } { print $1 ", " $3 + 0.0002 * (rand() + rand() + rand() - 1.5) }' \
        >"$work/harmonic.txt" || fail "curve --harmonics exit $?"
cp "$work/harmonic.txt" "$work/harmonic2.txt"
"$lab" fit "$work/harmonic.txt" "$work/harmonic2.txt" --harmonics 1 >"$work/harmonic.csv" \
    2>/dev/null || fail "batch --harmonics exit $?"
head -1 "$work/harmonic.csv" | grep -q ',l3,l3_sigma,a1,a1_sigma,b1,b1_sigma,chi2_per_dof,' ||
    fail "batch header: $(head -1 "$work/harmonic.csv")"
sed -n 2p "$work/harmonic.csv" | awk -F, '{ exit !($28 > 0.0029 && $28 < 0.0031 && $29 > 0 &&
    $30 > -0.0021 && $30 < -0.0019 && $31 > 0) }' || fail "batch a1, b1: $(sed -n 2p "$work/harmonic.csv")"
params=$(sed -n 2p "$work/harmonic.csv" | awk -F, '{ for (i = 2; i <= 31; i += 2) printf "%s%s", (i > 2 ? "," : ""), $i }')
"$lab" fit "$work/harmonic.txt" --harmonics 1 --residuals "$work/harmonic_res.csv" >/dev/null 2>&1 ||
    fail "fit --harmonics --residuals exit $?"
"$lab" curve --params "$params" --harmonics 1 --at "$work/harmonic.txt" >"$work/harmonic_back.csv" ||
    fail "curve --params with a1, b1 as plain numbers exit $?"
paste -d, <(tail -n +2 "$work/harmonic_res.csv") <(tail -n +2 "$work/harmonic_back.csv") |
    awk -F, '{ d = $3 - $7; if (d < 0) d = -d; if (d > m) m = d } END { exit !(NR == 1000 && m < 1e-8) }' ||
    fail "curve of the fitted numbers is not the fit's model"
"$lab" curve --params "$params" --at "$work/harmonic.txt" >/dev/null 2>&1
[ $? -eq 2 ] || fail "curve took a1 without --harmonics"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$lab" plot "$work/harmonic.txt" \
    --params "$params" --harmonics 1 -o "$work/harmonic.svg" 2>/dev/null || fail "plot --params a1 exit $?"

# Monte Carlo uncertainties: said so, and of the covariance's size for white noise.
"$lab" fit "$work/ld.txt" --errors monte-carlo --json >"$work/mc.json" 2>/dev/null ||
    fail "monte-carlo exit $?"
grep -q '"errors": "monte-carlo"' "$work/mc.json" || fail "monte-carlo not named"
"$lab" fit "$work/ld.txt" --json >"$work/cov.json" 2>/dev/null
sigma() { grep "\"$1\": {" "$2" | sed 's/.*"sigma": \([^,}]*\).*/\1/'; }
mc=$(sigma radius1 "$work/mc.json")
cov=$(sigma radius1 "$work/cov.json")
awk -v a="$mc" -v b="$cov" 'BEGIN { exit !(a > 0.5 * b && a < 2 * b) }' ||
    fail "monte-carlo sigma $mc against covariance $cov"

# Bad values of the model's options: status and the message that names the fault.
while IFS='|' read -r want message options; do
    "$lab" fit "$work/ld.txt" $options >/dev/null 2>"$work/bad.err"
    status=$?
    [ "$status" -eq "$want" ] || fail "$options: exit $status, want $want"
    grep -q -- "$message" "$work/bad.err" || fail "$options: $(cat "$work/bad.err")"
done <<'TABLE'
1|intensity negative|--ld quadratic --fix ld1_a=0.9 --fix ld1_b=0.3
1|negative|--ld linear --start ld2_a=1.5
1|exponent|--ld power-2 --fix ld1_b=0
2|the exposure must be a time of 0 or above|--exposure -1
2|sigma must be above 0|--prior k=1:0
2|sigma must be above 0|--prior light_ratio=0.5:-1
2|uniform disk has no limb darkening|--free ld1_a
2|NAME=VALUE:SIGMA|--prior J=1:0.1
2|intensity data file has no times|--errors residual-permutation
2|--detrend fits a trend in time, and an intensity data file has no times|--detrend 1
TABLE

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
