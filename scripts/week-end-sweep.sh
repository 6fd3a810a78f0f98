#!/usr/bin/env bash
# Recordings that cross the GPS week's end, cut to start at every frame from two minutes before it to two
# minutes after; each cut's ephemerides and epochs compared both ways with those of the whole recording
# (RTCM 3, with every combination of each system's kind of week field, streams whose GPS fields are the
# weeks their records were collected in, a 30-minute stream cut from five minutes before to five after, and
# across the GLONASS day's and UTC's midnights within the week; the collected-week streams also against the
# independent decoder, cut at every frame of the minute either side of the end, and where three satellites
# send their collected-week record 8 minutes on, at every frame from a minute before it to 12 min after;
# then RT17, Crescent and SuperStar II; then u-blox, SBF and GREIS; then NovAtel). JOBS processes (4) share
# the cuts; prints the counts, and the RTCM 3 cuts dated a week after their whole apart, per recording; fails
# on any such cut but those of the receivers and the window the README names (each of those recordings'
# allowance is the number of its cuts in that window, counted from its frames).
# Usage: scripts/week-end-sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
jobs=${JOBS:-4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for test in readraw_week_end_sweep readraw_week_end_legacy readraw_week_end_formats readraw_week_end_novatel; do
  pids=()
  for ((k = 0; k < jobs; ++k)); do
    env KVL_WEEK_END_SWEEP=all KVL_WEEK_END_SWEEP_PART="$k/$jobs" "$build/tests/dates/$test" \
      --gtest_brief=1 >"$out/$test.$k" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  grep -h -e 'from frame' "$out/$test".* | sort -u | head -40 || true
  awk -v t="$test" '/^week end:/ { w += $3; a += $5; l += $13 } /^week end oracle:/ { o += $4; n += $6 }
    END { printf "%s: week end: %d of %d cuts give the records of the whole\n", t, w, a
      if (l) printf "%s: week end: %d more give those of the whole a week later (as the README says)\n", t, l
      if (n) printf "%s: week end oracle: %d of %d cuts dated as convbin dates them\n", t, o, n }' "$out/$test".*
  # The RTCM 3 cuts dated a week after their whole, per recording: those of the receivers and the window
  # the README names (a receiver whose Galileo fields are a week ahead, or whose GPS fields are a week below
  # the week sent, cut in the week's last five seconds) are told; any other fails the sweep.
  if [[ $test == readraw_week_end_sweep ]]; then
    awk -F '\t' -v t="$test" '$1 == "week end late" { named[$2] += $3; other[$2] += $4; window[$2] += $5 }
      END { for (r in named) {
          if (!named[r] && !other[r]) continue
          printf "%s: week end: %s: %d cuts a week after the whole of %d in the window (as the README says)", t, r,
            named[r], window[r]
          if (named[r] > window[r]) { printf ", more than the window holds"; bad = 1 }
          if (other[r]) { printf ", %d more where the README allows none", other[r]; bad = 1 }
          printf "\n" }
        exit bad }' "$out/$test".* || status=1
  fi
done
# Per recording of u-blox, SBF and GREIS: "week end formats: NAME: W of A cuts ... (N give nothing)".
awk -F': ' '/^week end formats:/ { split($3, n, " "); w[$2] += n[1]; a[$2] += n[3]; g = $3; sub(/.*\(/, "", g);
  e[$2] += g + 0 } END { for (r in w) printf "week end: %s: %d of %d cuts give the records of the whole (%d give nothing)\n",
  r, w[r], a[r], e[r] }' "$out"/readraw_week_end_formats.*
exit $status
