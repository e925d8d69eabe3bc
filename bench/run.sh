#!/usr/bin/env bash
# The benchmark, in one command: installs what it needs, builds the project
# (Release) in build-bench/, builds the corpus once into the cache, times
# textconv against glibc iconv, ICU uconv and nkf, and writes bench/RESULTS.md,
# bench/ratios.png and bench/memory.png. Extra arguments go to bench/bench.py:
# --phases pairs,report to measure again only the conversions, or for a quick
# run (its report says so at the top) for example
#   bench/run.sh --runs 3 --big-bytes 200000000 --memory-sizes 1e7,1e8,1e9 \
#     --pipe-bytes 1000000000 --tree-files 1000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
cache=${BENCH_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/japanese-text-converter-bench}

"$root/scripts/install-deps.sh" "$root/scripts/packages.txt" "$root/bench/packages.txt"

gui=OFF
[ -f "$root/converter/CMakeLists.txt" ] && gui=ON
cmake -S "$root" --preset bench -B "$build" -DCONVERTER_BUILD_GUI=$gui >/dev/null
# The machine may be shared: at most six jobs, on the cores builds may use.
taskset -c "${BENCH_BUILD_CPUS:-0-11}" cmake --build "$build" -j "${BENCH_JOBS:-6}"

converter=()
[ -x "$build/converter/japanese-text-converter" ] && converter=(--converter "$build/converter/japanese-text-converter")
codec_bench=()
[ -x "$build/bench/codec_bench" ] && codec_bench=(--codec-bench "$build/bench/codec_bench")
durable_copy=()
[ -x "$build/bench/durable_copy" ] && durable_copy=(--durable-copy "$build/bench/durable_copy")
[ -x "$build/bench/durable_tree" ] && durable_copy+=(--durable-tree "$build/bench/durable_tree")

# perf needs access to its own process's samples.
if [ "$(cat /proc/sys/kernel/perf_event_paranoid 2>/dev/null || echo 2)" -gt 1 ] && [ "$(id -u)" -ne 0 ]; then
  echo "note: kernel.perf_event_paranoid > 1; the profile phase may be skipped" >&2
fi

start=$(date +%s)
/usr/bin/python3 -B "$root/bench/bench.py" --textconv "$build/tools/textconv" \
  "${converter[@]}" "${codec_bench[@]}" "${durable_copy[@]}" --cache "$cache" --results "$root/bench" "$@"
# Charset detection beside nkf --guess: its own section of RESULTS.md.
/usr/bin/python3 -B "$root/bench/detect.py" "$build/tools/textconv" /usr/share/man/ja "$root/bench"
echo "bench: done in $(( $(date +%s) - start )) s; see bench/RESULTS.md"
