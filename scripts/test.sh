#!/usr/bin/env bash
# Set-up and every test: installs dependencies, builds everything and runs ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
ctest --preset default "$@"
