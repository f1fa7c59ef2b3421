#!/usr/bin/env bash
# Runs each fuzz target for SECONDS (default 60: the CI smoke run) on a working
# copy of its seeds, and prints each target's executions and time. A finding
# (crash, leak, sanitizer report, timeout) ends the script with status 1 once
# the targets running beside it are done; the input lands in
# build/fuzz/findings/<target>/. Copy it into
# convert_to_vertical_docx/fuzz/regressions/<target>/ once fixed.
#
# Targets run side by side, one to a core.
#
#   tools/fuzz.sh          # smoke run, 60 s per target
#   tools/fuzz.sh 3600     # a long run, an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
cmake --workflow --preset fuzz > /dev/null

fuzz_dir=convert_to_vertical_docx/fuzz
bin_dir=build/fuzz/convert_to_vertical_docx/fuzz
declare -A dictionaries=([manuscript]=manuscript.dict [template]=package.dict [cleanup]=package.dict
  [picture]=picture.dict [text_decoding]=text_decoding.dict [annotations]=annotations.dict
  [docx_reader]=docx_reader.dict)

# One target's run; prints its line, or the finding and fails.
fuzz_target() {
  local target=$1
  local corpus=build/fuzz/corpus/$target
  local findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  cp -n "$fuzz_dir/corpus/$target"/* "$corpus"/ 2> /dev/null || true
  local log=build/fuzz/$target.log
  if ! "$bin_dir/fuzz_$target" "$corpus" "$fuzz_dir/regressions/$target" \
      -dict="$fuzz_dir/${dictionaries[$target]}" -max_total_time="$seconds" \
      -timeout=25 -rss_limit_mb=3072 -print_final_stats=1 \
      -artifact_prefix="$findings/" > "$log" 2>&1; then
    echo "fuzz_$target: FINDING, see $log and $findings" >&2
    tail -40 "$log" >&2
    return 1
  fi
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  echo "fuzz_$target: $runs executions in $seconds s, no finding"
}

# A target runs on one core: as many at once as the machine has cores.
at_once=$(nproc 2> /dev/null || echo 1)
running=0
failed=0
for target in manuscript template cleanup picture text_decoding annotations docx_reader; do
  if ((running >= at_once)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_target "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
