#!/usr/bin/env bash
# An hour in pet mode with an MP4 pet fed every minute through AT-SPI; RSS every minute and CPU
# over the hour (see bench/soak.py). Not part of the tests; build in Release first (make bench).
#
#   bench/soak.sh [build-dir] [--minutes N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
minutes=60
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift ;;
    *) build="$1" ;;
  esac
  shift
done
[ -x "$build/src/tamora" ] || { echo "soak: no app at $build/src/tamora" >&2; exit 1; }
devcloud="$build/devcloud/devcloud"
[ -x "$devcloud" ] || devcloud="$root/build-test/devcloud/devcloud"
TAMORA_SOAK_MINUTES="$minutes" exec /usr/bin/python3 "$root/bench/soak.py" --app "$build/src/tamora" \
  --devcloud "$devcloud" --assets "$root/assets"
