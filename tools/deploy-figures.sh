#!/usr/bin/env bash
# Measures the sample host's load mode direct to one reference service against
# through an nginx front over three, at 1, 8 and 32 threads, in one run, and
# draws docs/deployment-figures.svg. Needs the release preset's build
# (cmake --workflow --preset release) and nginx.
#
#   tools/deploy-figures.sh [BIN_DIR]      (default build/release/bin)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release/bin}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bash "$root/tests/deploy/check-deploy.sh" figures "$bin/samplehost" "$bin/sampleservice" | tee "$out"
python3 "$root/tools/deploy-chart.py" "$out" "$root/docs/deployment-figures.svg"
echo "chart: docs/deployment-figures.svg"
