#!/usr/bin/env bash
# The launcher's wrapper rebuild to its return beside a shell doing the same
# unpacking and moves (`tar -xf` of the template and of the engine, the old
# wrapper moved aside, the new one moved in, the prefix moved over); the old
# wrapper's removal, which the launcher's trash does after the return and
# the shell after its moves, is shown apart from both. From the same local
# archives (about 20 MiB and 100 MiB of gzip, the engine some 350 MiB in
# thousands of files) on the same volume, and the rebuild around a drive_c
# of 1,000 and of 100,000 files. One run of wrapper_build_bench: the rounds
# of the three cases are interleaved in random order, each starts warm (the
# archives in the page cache) and with no dirty pages pending. Prints the
# medians, the ratios the targets are stated in, and where the rebuild's
# time goes.
# Usage: bench/wrapper_build_side_by_side.sh [build-directory]
# Environment: RUNS (rounds per case, default 9); TMPDIR (the volume that
# holds everything, default /tmp; /dev/shm takes the disk out); RESULTS (a
# file that keeps every round in Google Benchmark's JSON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-9}
cmake --build "$build" --target wrapper_build_bench >/dev/null
if [[ -n ${RESULTS:-} ]]; then
  results=$RESULTS
else
  results=$(mktemp /tmp/treadbox-wrapper-build-bench.XXXXXX)
  trap 'rm -f "$results"' EXIT
fi

"$build/bench/wrapper_build_bench" --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json >&2

python3 - "$results" "$runs" <<'PY'
import json
import sys

results = json.load(open(sys.argv[1]))
# Named as the benchmark and its argument ("BM_Rebuild/1000").
medians = {b["run_name"].split("/iterations")[0]: b
           for b in results["benchmarks"] if b.get("aggregate_name") == "median"}
for name in ("BM_Rebuild/1000", "BM_Rebuild/100000", "BM_ShellBaseline/1000"):
    if name not in medians:
        sys.exit(f"no median for {name}: the benchmark failed or was filtered out")
small, large, shell = (medians[name] for name in ("BM_Rebuild/1000", "BM_Rebuild/100000", "BM_ShellBaseline/1000"))

def wall(case):
    return case["real_time"] / 1000  # the benchmarks report milliseconds


for key, value in results["context"].items():
    if key.endswith("_archive"):
        print(f"{key.replace('_', ' ')}: {value}")
print(f"Medians of {sys.argv[2]} interleaved rounds (wall, CPU of the process and its tools)")
print(f"  rebuild, drive_c of 1,000 files:     {wall(small):7.2f} s {small['cpu']:7.2f} s")
print(f"  rebuild, drive_c of 100,000 files:   {wall(large):7.2f} s {large['cpu']:7.2f} s")
print(f"  shell: tar, tar, mv, mv, mv:         {wall(shell):7.2f} s {shell['cpu']:7.2f} s")
print(f"    tar of the template {shell['tar-template']:.2f} s, of the engine {shell['tar-engine']:.2f} s, "
      f"moves {shell['moves']:.3f} s")
print(f"  removing the old wrapper afterwards: {shell['remove_old']:7.2f} s (not in the shell's time)")
print(f"  the trash removing it after the return: {small['removal_after_return']:7.2f} s (not in the rebuild's time)")
print("Where the rebuild's time goes (drive_c of 1,000 files; from each checkpoint to the next)")
for key in sorted(k for k in small if k[:2].isdigit() and k[2:3] == ":"):
    print(f"  {key[3:]:24} {small[key]:7.3f} s")
print(f"  (one process-monitor query alone: {small['lsof']:.3f} s; the codesign stand-in ran "
      f"{small['codesign_runs']:.0f} times, {small['codesign_stand_in']:.3f} s a run alone)")
print("Against the targets")
print(f"  rebuild to its return / shell:       {wall(small) / wall(shell):.3f} (target <= 1.15)")
print(f"  rebuild up to the trash / shell:     {small['before_removal'] / wall(shell):.3f}")
print(f"  rebuild and removal / (shell and its removal): "
      f"{(wall(small) + small['removal_after_return']) / (wall(shell) + shell['remove_old']):.3f}")
print(f"  CPU, rebuild up to the trash / shell: {small['cpu_before_removal'] / shell['cpu']:.3f}")
print(f"  100,000 files / 1,000 files:         {wall(large) / wall(small):.3f} (target within 0.90..1.10)")
print(f"    up to the trash:                   {large['before_removal'] / small['before_removal']:.3f}")
carry = [key for key in small if key.endswith(":move-saved-prefix")]
if carry:
    print(f"    carrying the prefix over:          {large[carry[0]] * 1e6:.0f} us / {small[carry[0]] * 1e6:.0f} us")
PY
