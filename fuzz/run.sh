#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ (the "fuzz" preset) and runs
# each for SECONDS.
#
#   fuzz/run.sh [SECONDS [BIG_SECONDS [PORTABLE_SECONDS]]]
#
# SECONDS defaults to 30. BIG_SECONDS (default 0) adds a run of each target
# with inputs placed in texts and files of several megabytes, where the
# component splits its work into blocks and pieces; such inputs run at a few
# per second, so they have their own budget. PORTABLE_SECONDS (default 0)
# adds a run of each target on the portable build of the codecs
# (TEXTSTREAM_PORTABLE=1), which a processor with AVX2 otherwise never runs.
#
# The targets run the build of the codecs the processor chooses (the widest
# it has); TEXTSTREAM_ISA=portable, avx2 or avx512 in the environment runs
# that one instead, e.g. TEXTSTREAM_ISA=avx2 fuzz/run.sh 30.
#
# Seeds: fuzz/corpus/<target>/, plus the samples in BeforeFile/ when present.
# What the runs find is kept in build-fuzz/corpus/<target>/ (<target>-big/ for
# the big inputs, which read the same bytes differently) for the next run;
# the portable run reads and adds to the plain run's corpus.
# A crash, sanitizer report, hang or failed property stops that target and
# leaves its input in build-fuzz/artifacts/<target>/; replay one with
#   build-fuzz/fuzz/<target> FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
big_seconds=${2:-0}
portable_seconds=${3:-0}
build="$root/build-fuzz"
targets=(fuzz_load fuzz_save fuzz_roundtrip)

"$root/scripts/install-deps.sh" "$root/fuzz/packages.txt"

(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)")

# The targets write their scratch files in memory where there is /dev/shm.
scratch=$(mktemp -d /dev/shm/textstream-fuzz-run.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Seeds from the sample files: the first byte of a fuzz_load or
# fuzz_roundtrip input picks the charset, in this order.
add_sample_seeds() {
  local samples="$root/BeforeFile" index=0 name
  [ -d "$samples" ] || return 0
  for name in EUC JIS S-JIS UNI-BE UNI-LE UTF-8; do
    if [ -f "$samples/$name.txt" ]; then
      local byte
      byte=$(printf '\\x%02x' "$index")
      { printf "$byte"; head -c 4096 "$samples/$name.txt"; } >"$seeds/fuzz_load/$name"
      { printf "$byte\\x02"; head -c 4096 "$samples/$name.txt"; } >"$seeds/fuzz_roundtrip/$name"
    fi
    index=$((index + 1))
  done
  if [ -f "$samples/UNI-LE.txt" ]; then
    { printf '\x00'; tail -c +3 "$samples/UNI-LE.txt" | head -c 4096; } >"$seeds/fuzz_save/UNI-LE"
  fi
}
seeds="$scratch/seeds"
for target in "${targets[@]}"; do mkdir -p "$seeds/$target"; done
add_sample_seeds

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

summary=()
failed=0
run() {  # target seconds label corpus-label [env...]
  local target=$1 time=$2 label=$3 corpus_label=$4
  shift 4
  local corpus="$build/corpus/$target$corpus_label" artifacts="$build/artifacts/$target/"
  local log="$build/logs/$target$label.log"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  local status=0
  env "$@" TMPDIR="$scratch" "$build/fuzz/$target" -max_total_time="$time" \
    -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$corpus" "$root/fuzz/corpus/$target" "$seeds/$target" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed=1
    summary+=("$target$label: FAILED after ${runs:-?} executions; see $log")
    grep -E 'property failed|ERROR:|runtime error|SUMMARY|Test unit written' "$log" | head -5 || true
  else
    summary+=("$target$label: ${runs:-?} executions in ${time} s, no failure")
  fi
}

for target in "${targets[@]}"; do
  run "$target" "$seconds" "" ""
  if [ "$big_seconds" -gt 0 ]; then
    run "$target" "$big_seconds" "-big" "-big" FUZZ_BIG_LAYOUTS=1
  fi
  if [ "$portable_seconds" -gt 0 ]; then
    run "$target" "$portable_seconds" "-portable" "" TEXTSTREAM_PORTABLE=1
  fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
