#!/usr/bin/env bash
# Proves the benchmark runs: one small generated input, one round, no targets;
# the qpdf rewrite, mutool clean and the PyMuPDF script run beside the tool,
# installed first when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash bench/run --quick
