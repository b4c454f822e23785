#!/usr/bin/env bash
# What the desktop pet costs while it sits on the desktop: the real app in pet mode at 100 %
# under its own Xvfb + openbox, once with a GIF idle clip and once with an MP4 (green-screen)
# idle clip. Reports the average CPU (% of one core) over the measuring window and the resident
# memory at its start and end; with --soak, also samples the resident memory every minute for ten
# minutes with the MP4 clip.
#
#   bench/pet_idle_cost.sh [path/to/tamora] [--soak] [--seconds N]
#
# Build the app in Release first (cmake -DCMAKE_BUILD_TYPE=Release ... --target tamora).
set -euo pipefail

APP=""
SOAK=0
SECONDS_MEASURED=60
while [ $# -gt 0 ]; do
  case "$1" in
    --soak) SOAK=1 ;;
    --seconds) SECONDS_MEASURED="$2"; shift ;;
    *) APP="$1" ;;
  esac
  shift
done
APP="${APP:-build-release/tamora}"
[ -x "$APP" ] || { echo "pet_idle_cost: no app binary at $APP" >&2; exit 1; }
APP="$(readlink -f "$APP")"

WORK="$(mktemp -d /tmp/pet-idle-cost.XXXXXX)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The clips: a 450 px, 48-frame GIF with a transparent background (12 frames a second), and a
# 4 s 450 px H.264 clip of a moving shape on a green screen (25 frames a second).
ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i "color=c=black@0.0:s=450x450:r=12:d=4,format=rgba,geq=r='200':g='140+40*sin(2*PI*T)':b='90':a='255*lt(hypot(X-225-40*sin(2*PI*T/4)\,Y-260)\,150)'" \
  -filter_complex "[0]split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128" \
  -loop 0 "$WORK/idle.gif"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=0x00D628:s=450x450:r=25:d=4" \
  -vf "drawbox=x='150+40*sin(2*PI*t/4)':y=150:w=150:h=200:color=0xC88C5A:t=fill" \
  -c:v libx264 -pix_fmt yuv420p -movflags +faststart "$WORK/idle.mp4"

# A free display with a window manager.
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then DISPLAY_NUM=":$n"; break; fi
done
Xvfb "$DISPLAY_NUM" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do DISPLAY="$DISPLAY_NUM" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY="$DISPLAY_NUM" openbox >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.5

ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_mb_of() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
HZ="$(getconf CLK_TCK)"

# Starts the app with a stored pet whose idle clip is $1; prints its pid.
start_app() {
  local clip="$1" data="$WORK/data-$(basename "$1")"
  mkdir -p "$data/tamora"
  local pet
  pet=$(printf '{"id":"bench-pet","name":"团子","category":"cat","age":"","personality":"","version":"standard","acquiredAt":0,"avatarPath":null,"uploadedImagePaths":[],"generatedAssetPaths":{"idle":"%s"}}' "$clip")
  python3 -c 'import json,sys; print(json.dumps({"app_state_pet": sys.argv[1], "app_state_pet_scale_percent": 100}))' "$pet" \
    > "$data/tamora/preferences.json"
  XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$data/config" DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb \
    "$APP" >"$WORK/app-$(basename "$1").log" 2>&1 &
  echo $!
}

measure() {
  local label="$1" clip="$2"
  local pid
  pid=$(start_app "$clip")
  PIDS+=("$pid")
  sleep 5 # start-up, first decode and first captures are not part of the idle cost
  kill -0 "$pid" 2>/dev/null || { echo "$label: the app exited early"; cat "$WORK/app-$(basename "$clip").log"; return 1; }
  local t0 r0 t1 r1
  t0=$(ticks_of "$pid"); r0=$(rss_mb_of "$pid")
  sleep "$SECONDS_MEASURED"
  t1=$(ticks_of "$pid"); r1=$(rss_mb_of "$pid")
  local cpu
  cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$HZ" -v s="$SECONDS_MEASURED" 'BEGIN {printf "%.2f", (b - a) / hz / s * 100}')
  printf '%-5s idle clip: CPU %s %% of one core over %s s, RSS %s MB -> %s MB\n' "$label" "$cpu" "$SECONDS_MEASURED" "$r0" "$r1"
  if [ "$SOAK" = 1 ] && [ "$label" = "MP4" ]; then
    printf 'soak (MP4), RSS every minute:'
    for _ in $(seq 1 10); do sleep 60; printf ' %s' "$(rss_mb_of "$pid")"; done
    local t2; t2=$(ticks_of "$pid")
    printf ' MB; CPU over the soak %s %%\n' \
      "$(awk -v a="$t1" -v b="$t2" -v hz="$HZ" 'BEGIN {printf "%.2f", (b - a) / hz / 600 * 100}')"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

measure GIF "$WORK/idle.gif"
measure MP4 "$WORK/idle.mp4"
