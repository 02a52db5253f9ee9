#!/usr/bin/env bash
# Fails, naming each file, when clang-format would change a C or C++ source
# that git tracks; the style is the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
unformatted=$(git ls-files -z -- '*.c' '*.cpp' '*.h' '*.mm' |
  xargs -0 clang-format --dry-run 2>&1 | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' |
  sort -u)
if [ -n "$unformatted" ]; then
  while IFS= read -r file; do
    echo "not formatted: $file (run: clang-format -i $file)" >&2
  done <<<"$unformatted"
  exit 1
fi
