#!/usr/bin/env bash
# The launcher on this machine's own Wine beside Wine alone, in one run of
# wine_launch_bench with the rounds of the four cases interleaved in random
# order: the install from nothing (an empty support root to the publisher's
# launcher handed over to) beside the same `wine wineboot -i` alone, and Play
# to `requested` beside a bare `wine <the launcher>` until the program runs,
# each from a prefix with nothing running. Prints the medians, where the
# install's time goes, and the launcher's cost on top of Wine's.
# Usage: bench/wine_launch_side_by_side.sh [build-directory]
# Environment: RUNS (rounds per case, default 5); RESULTS (a file that keeps
# every round in Google Benchmark's JSON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
cmake --build "$build" --target wine_launch_bench >/dev/null
if [[ -n ${RESULTS:-} ]]; then
  results=$RESULTS
else
  results=$(mktemp /tmp/treadbox-wine-launch-bench.XXXXXX)
  trap 'rm -f "$results"' EXIT
fi

"$build/bench/wine_launch_bench" --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
  --benchmark_display_aggregates_only=true --benchmark_out="$results" --benchmark_out_format=json >&2

python3 - "$results" "$runs" <<'PY'
import json
import sys

results = json.load(open(sys.argv[1]))
# Every round of each case, then the median of each value over them (also
# for one round, where Google Benchmark gives no aggregates).
rounds = {}
for run in results["benchmarks"]:
    if run.get("run_type") == "iteration" and not run.get("error_occurred"):
        rounds.setdefault(run["run_name"].split("/")[0], []).append(run)
names = ("BM_LauncherInstall", "BM_WinebootAlone", "BM_LauncherPlay", "BM_BareWineStart")
for name in names:
    if name not in rounds:
        sys.exit(f"no round of {name} ended well: the benchmark failed or was filtered out")


def median(values):
    values = sorted(values)
    middle = len(values) // 2
    return values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2


def medians(name):
    runs = rounds[name]
    keys = {key for run in runs for key, value in run.items() if isinstance(value, (int, float))}
    return {key: median([run[key] for run in runs if key in run]) for key in keys}


install, boot, play, bare = (medians(name) for name in names)


def wall(case):
    return case["real_time"]  # the benchmarks report seconds


print(f"Medians of {sys.argv[2]} interleaved rounds (wall), load average at the start: "
      f"{results['context'].get('load_avg', ['?'])[0]}")
print(f"  install from nothing to the launcher: {wall(install):6.2f} s")
print(f"    up to the prefix's creation:         {install['to_prefix_creation']:6.2f} s")
print(f"    wine wineboot -i:                    {install['wineboot']:6.2f} s")
print(f"    waiting for the session it leaves:   {install['session_wait']:6.2f} s")
print(f"    installer to the launcher running:   {install['installer_to_launcher']:6.2f} s")
print(f"  wine wineboot -i alone:               {wall(boot):6.2f} s (its session gone after {boot['session_end']:.2f} s)")
print(f"  Play to requested:                    {wall(play):6.2f} s")
print(f"  bare wine until the launcher runs:    {wall(bare):6.2f} s (seen loading after {bare['loading']:.2f} s)")
print("The launcher's cost on top of Wine's")
print(f"  install - wineboot alone:              {wall(install) - wall(boot):6.2f} s")
print(f"  install - (wineboot and its session + bare start): "
      f"{wall(install) - boot['session_end'] - wall(bare):6.2f} s")
print(f"  Play - bare start:                     {wall(play) - wall(bare):6.2f} s ({wall(play) / wall(bare):.2f}x)")
PY
