#!/usr/bin/env bash
# The downloader beside curl, aria2c and openssl, in one run against a local
# nginx that this script starts with its own configuration in a temporary
# directory. Prints the median wall time, throughput and peak memory of each
# tool for one 200 MiB file and for a batch of three, once unthrottled and
# once with a per-connection rate limit (as CDNs throttle single
# connections), then sha256Hex beside `openssl dgst -sha256` on a 1 GiB file,
# and the ratios that the targets are stated in.
# Usage: bench/download_side_by_side.sh [build-directory]
# Environment: RUNS (repetitions, default 3), LIMIT_RATE (nginx limit_rate
# for the throttled pass, default 50m).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
limit_rate=${LIMIT_RATE:-50m}
cmake --build "$build" --target download_bench >/dev/null
bench=$PWD/$build/bench/download_bench

work=$(mktemp -d /tmp/treadbox-download-bench.XXXXXX)
nginx_pid=
stop_nginx() {
  if [[ -n $nginx_pid ]]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  nginx_pid=
}
trap 'stop_nginx; rm -rf "$work"' EXIT

mkdir -p "$work/www" "$work/out"
head -c 200MiB /dev/urandom >"$work/www/single.bin"
for i in 1 2 3; do head -c 200MiB /dev/urandom >"$work/www/batch$i.bin"; done
head -c 1GiB /dev/urandom >"$work/hash.bin"
digest() { sha256sum "$1" | cut -d' ' -f1; }
single_sha=$(digest "$work/www/single.bin")
batch_args=()
for i in 1 2 3; do batch_args+=("batch$i.bin" "$(digest "$work/www/batch$i.bin")"); done

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port

start_nginx() {  # $1: limit_rate value, or "" for none
  local limit=""
  [[ -n $1 ]] && limit="limit_rate $1;"
  cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/client_body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; $limit }
}
CONF
  /usr/sbin/nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null -I "$base/single.bin" && return 0
    sleep 0.05
  done
  echo "nginx did not start: $(cat "$work/error.log")" >&2
  exit 1
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# compare <MiB moved> <label> <shell command> [<label> <shell command>...]:
# runs every command once per round for $runs rounds, each on an empty
# output directory, interleaved so that a change in the machine's load
# touches every tool alike. Prints one row per command (median wall time,
# throughput, median peak memory) and leaves the medians in wall[label] and
# peak[label].
declare -A wall peak
compare() {
  local mib=$1
  shift
  local labels=() commands=()
  while (($#)); do labels+=("$1"); commands+=("$2"); shift 2; done
  local -A walls=() peaks=()
  for _ in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
      rm -rf "$work/out" && mkdir -p "$work/out"
      if ! /usr/bin/time -f '%e %M' -o "$work/time.txt" sh -c "${commands[$i]}" >/dev/null 2>"$work/stderr.txt"; then
        echo "${labels[$i]} failed: $(cat "$work/stderr.txt")" >&2
        exit 1
      fi
      read -r w m <"$work/time.txt"
      walls[$i]+="$w "
      peaks[$i]+="$(awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }') "
    done
  done
  for i in "${!labels[@]}"; do
    local label=${labels[$i]}
    wall[$label]=$(printf '%s\n' ${walls[$i]} | median)
    peak[$label]=$(printf '%s\n' ${peaks[$i]} | median)
    printf '  %-26s %8.2f s %10.0f MiB/s %8.1f MiB\n' "$label" "${wall[$label]}" \
      "$(ratio "$mib" "${wall[$label]}")" "${peak[$label]}"
  done
}

out=$work/out
single_url=$base/single.bin
aria="aria2c -q -x4 -s4 --file-allocation=none --allow-overwrite=true -d $out"
batch_urls="$base/batch1.bin $base/batch2.bin $base/batch3.bin"
ours_batch="$bench batch $out"
for i in 0 2 4; do ours_batch+=" $base/${batch_args[$i]} ${batch_args[$((i + 1))]}"; done

single_pass() {  # $1: title
  echo "$1: one 200 MiB file (median of $runs)"
  compare 200 \
    "curl" "curl -sSf -o $out/single.bin $single_url" \
    "curl + openssl dgst" "curl -sSf -o $out/single.bin $single_url && openssl dgst -sha256 $out/single.bin" \
    "aria2c -x4 -s4" "$aria -o single.bin $single_url" \
    "treadbox (verified)" "$bench fetch $single_url $out/single.bin $single_sha"
}

batch_pass() {  # $1: title
  echo "$1: a batch of three 200 MiB files (median of $runs)"
  compare 600 \
    "curl -Z (3 at once)" "curl -sSf --no-progress-meter -Z --parallel-max 3 --output-dir $out --remote-name-all $batch_urls" \
    "aria2c -x4 -s4 -j3 -Z" "$aria -j3 -Z $batch_urls" \
    "treadbox (verified)" "$ours_batch"
}

start_nginx ""
single_pass "Unthrottled"
unthrottled_ratio=$(ratio "${wall[treadbox (verified)]}" "${wall[curl + openssl dgst]}")
batch_pass "Unthrottled"
unthrottled_batch_peak=${peak[treadbox (verified)]}
stop_nginx

start_nginx "$limit_rate"
single_pass "Throttled to $limit_rate per connection"
throttled_speedup=$(ratio "${wall[curl]}" "${wall[treadbox (verified)]}")
batch_pass "Throttled to $limit_rate per connection"
throttled_batch_peak=${peak[treadbox (verified)]}
stop_nginx

echo "SHA-256 of a 1 GiB file (median of $runs)"
cat "$work/hash.bin" >/dev/null  # into the page cache for every tool
compare 1024 \
  "openssl dgst -sha256" "openssl dgst -sha256 $work/hash.bin" \
  "sha256sum" "sha256sum $work/hash.bin" \
  "treadbox sha256Hex" "$bench sha256 $work/hash.bin"
hash_ratio=$(ratio "${wall[openssl dgst -sha256]}" "${wall[treadbox sha256Hex]}")

echo "Against the targets"
echo "  unthrottled, treadbox wall / (curl + openssl dgst) wall: $unthrottled_ratio (target <= 1.10)"
echo "  throttled, treadbox throughput / curl throughput:        $throttled_speedup (target >= 3.5)"
echo "  batch peak memory, unthrottled / throttled:              $unthrottled_batch_peak / $throttled_batch_peak MiB (target < 32)"
echo "  sha256Hex throughput / openssl throughput:               $hash_ratio (target >= 0.95)"
