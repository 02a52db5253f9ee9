#!/usr/bin/env bash
# findExecutable's walk and `find -iname` over the same generated drive_c of
# 50,000 files, side by side in one run of find_executable_bench; prints the
# medians and their ratio (the walk is meant to stay within 1.2x of find).
# Usage: bench/find_executable_side_by_side.sh [build-directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target find_executable_bench >/dev/null
"$build/bench/find_executable_bench" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '
    { gsub(/"/, "", $1) }
    $1 == "BM_FindExecutableAtDefaultPlace_median" { hit = $3; hitUnit = $5 }
    $1 == "BM_FindExecutableWalk_median" { walk = $3; walkUnit = $5 }
    $1 == "BM_FindIname_median" { find = $3; findUnit = $5 }
    END {
      if (walk == "" || find == "" || walkUnit != findUnit) { print "benchmark output not understood" > "/dev/stderr"; exit 1 }
      printf "default place hit:      %.2f %s\n", hit, hitUnit
      printf "findExecutable walk:    %.2f %s\n", walk, walkUnit
      printf "find -iname:            %.2f %s\n", find, findUnit
      printf "walk / find -iname:     %.2f\n", walk / find
    }'
