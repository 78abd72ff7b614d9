#!/usr/bin/env bash
# Proves the benchmark runs: one small generated input, one round, no targets.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash bench/run --quick
