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
# Each target has a largest input (-max_len) and a time an input may take
# (-timeout), chosen together: under the sanitizers the slowest input we know
# of the largest size takes well under the timeout, while anything taking time
# growing with the square of its size there takes many times it (measured
# figures in bench/README.md). A timeout is a finding like a crash.
#
#   tools/fuzz.sh          # smoke run, 60 s per target
#   tools/fuzz.sh 3600     # a long run, an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
cmake --workflow --preset fuzz > /dev/null

fuzz_dir=convert_to_vertical_docx/fuzz
bin_dir=build/fuzz/convert_to_vertical_docx/fuzz
# Largest input (bytes) and timeout (s) of each target. Text: a megabyte, where
# the slowest linear input (a line of notes naming text not before them) takes
# 4.5 s and the least quadratic one known before (blocks left open) 20 s and
# more. Packages: 256 KiB (a Word manuscript read and both books written: 3.5
# s). Stylesheets: their own bound of 1 MiB (0.9 s).
declare -A max_lens=([manuscript]=1048576 [annotations]=1048576 [text_decoding]=1048576
  [template]=262144 [cleanup]=262144 [docx_reader]=262144 [picture]=65536
  [stylesheet]=1048576 [book_info]=65536)
declare -A timeouts=([manuscript]=10 [annotations]=10 [text_decoding]=5
  [template]=5 [cleanup]=3 [docx_reader]=15 [picture]=10
  [stylesheet]=10 [book_info]=2)
declare -A dictionaries=([manuscript]=manuscript.dict [template]=package.dict [cleanup]=package.dict
  [picture]=picture.dict [text_decoding]=text_decoding.dict [annotations]=annotations.dict
  [docx_reader]=docx_reader.dict [stylesheet]=stylesheet.dict [book_info]=book_info.dict)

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
      -max_len="${max_lens[$target]}" -timeout="${timeouts[$target]}" \
      -rss_limit_mb=3072 -print_final_stats=1 \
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
for target in manuscript template cleanup picture text_decoding annotations docx_reader \
  stylesheet book_info; do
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
