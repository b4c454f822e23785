#!/usr/bin/env bash
# What the desktop pet costs while it sits on the desktop, side by side in one run on one display
# (its own Xvfb + openbox): a bare Qt window playing the GIF with QMovie (bench/bare_gif_window:
# frameless, translucent, on top), the real app in pet mode at 100 % with that GIF as its idle
# clip, and the app with a 450 px 25 fps green-screen MP4 idle clip. Each runs alone for the
# measured time with the mouse still, then for a shorter time with the mouse circling over it
# (xdotool); reported: CPU (% of one core), RSS and RssAnon (MB), and the pets' ratios to the
# bare window.
#
#   bench/pet_idle_cost.sh [path/to/tamora] [--bare path/to/bare_gif_window] [--seconds N]
#                          [--circle-seconds N] [--soak [--soak-minutes N]]
#
# --soak runs the MP4 pet alone for an hour (or --soak-minutes) and samples RSS and CPU twelve
# times: RSS should grow by less than 2 MB and CPU should not creep. Left alone, the pet falls
# asleep after about three minutes and its clip holds still; bench/soak.sh is the hour with a pet
# fed every minute.
# Build in Release first: make bench (or cmake -DCMAKE_BUILD_TYPE=Release -DTAMORA_BUILD_BENCH=ON
# ... --target tamora bare_gif_window). Other processes on the machine share its cores: run it
# on a quiet machine and compare ratios, not single figures.
set -euo pipefail

APP=""
BARE=""
SOAK=0
SOAK_MINUTES=60
SECONDS_MEASURED=60
CIRCLE_SECONDS=20
while [ $# -gt 0 ]; do
  case "$1" in
    --soak) SOAK=1 ;;
    --soak-minutes) SOAK_MINUTES="$2"; shift ;;
    --seconds) SECONDS_MEASURED="$2"; shift ;;
    --circle-seconds) CIRCLE_SECONDS="$2"; shift ;;
    --bare) BARE="$2"; shift ;;
    *) APP="$1" ;;
  esac
  shift
done
APP="${APP:-build-bench/src/tamora}"
[ -x "$APP" ] || { echo "pet_idle_cost: no app binary at $APP" >&2; exit 1; }
APP="$(readlink -f "$APP")"
BARE="${BARE:-$(dirname "$APP")/../bench/bare_gif_window}"
if [ "$SOAK" = 0 ]; then
  [ -x "$BARE" ] || { echo "pet_idle_cost: no bare_gif_window at $BARE" >&2; exit 1; }
  BARE="$(readlink -f "$BARE")"
fi

WORK="$(mktemp -d /tmp/pet-idle-cost.XXXXXX)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The clips: a 150 px, 48-frame GIF with a transparent background (12 frames a second), and a
# 4 s 450 px H.264 clip of a moving shape on a green screen (25 frames a second).
ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i "color=c=black@0.0:s=150x150:r=12:d=4,format=rgba,geq=r='200':g='140+40*sin(2*PI*T)':b='90':a='255*lt(hypot(X-75-13*sin(2*PI*T/4)\,Y-87)\,50)'" \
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
status_mb() { awk -v k="$2:" '$1 == k {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
HZ="$(getconf CLK_TCK)"
cpu_pct() { awk -v a="$1" -v b="$2" -v hz="$HZ" -v s="$3" 'BEGIN {printf "%.2f", (b - a) / hz / s * 100}'; }

# Starts the app with a stored pet whose idle clip is $1; prints its pid.
start_pet() {
  local clip="$1" data="$WORK/data-$(basename "$1")"
  mkdir -p "$data/tamora"
  local pet
  pet=$(printf '{"id":"bench-pet","name":"团子","category":"cat","age":"","personality":"","version":"standard","acquiredAt":0,"avatarPath":null,"uploadedImagePaths":[],"generatedAssetPaths":{"idle":"%s"}}' "$clip")
  python3 -c 'import json,sys; print(json.dumps({"app_state_pet": sys.argv[1], "app_state_pet_scale_percent": 100}))' "$pet" \
    > "$data/tamora/preferences.json"
  # The video libraries go 20 s after the loop is cached (3 min in normal use), so the minute
  # measured is the pet as it sits on the desktop for hours.
  TAMORA_TEST_CLIP_LIBRARY_KEEPALIVE_MS=20000 \
  XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$data/config" DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb \
    "$APP" >"$WORK/app-$(basename "$1").log" 2>&1 &
  echo $!
}

start_bare() {
  DISPLAY="$DISPLAY_NUM" QT_QPA_PLATFORM=xcb "$BARE" "$1" 885 700 >"$WORK/bare.log" 2>&1 &
  echo $!
}

# The centre of the picture in the window of $1 (the pet sits at the bottom of its window).
picture_centre() {
  local pid="$1" kind="$2" win geo
  win=$(DISPLAY="$DISPLAY_NUM" xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1)
  [ -n "$win" ] || { echo "960 540"; return; }
  geo=$(DISPLAY="$DISPLAY_NUM" xdotool getwindowgeometry --shell "$win")
  eval "$geo"
  if [ "$kind" = pet ]; then echo "$((X + WIDTH / 2)) $((Y + HEIGHT - 75))"; else echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"; fi
}

# Circles the mouse (radius 120 px, one turn a second, 50 moves a second) around $1 $2 for $3 s.
circle_mouse() {
  local cx="$1" cy="$2" seconds="$3"
  local args
  args=$(awk -v cx="$cx" -v cy="$cy" -v n="$((seconds * 50))" 'BEGIN {
    for (i = 0; i < n; i++) { a = 2 * 3.14159265 * i / 50;
      printf "mousemove %d %d sleep 0.02 ", cx + 120 * cos(a), cy + 120 * sin(a) } }')
  # shellcheck disable=SC2086
  DISPLAY="$DISPLAY_NUM" xdotool $args
}

declare -A CPU_STILL CPU_CIRCLE RSS ANON
measure() {
  local label="$1" kind="$2" clip="$3" pid
  if [ "$kind" = bare ]; then pid=$(start_bare "$clip"); else pid=$(start_pet "$clip"); fi
  PIDS+=("$pid")
  sleep 5 # start-up, first decode and first captures are not part of the idle cost
  kill -0 "$pid" 2>/dev/null || { echo "$label: exited early"; cat "$WORK"/*.log; return 1; }
  DISPLAY="$DISPLAY_NUM" xdotool mousemove 40 40
  sleep 1
  local t0 t1 t2
  t0=$(ticks_of "$pid")
  sleep "$SECONDS_MEASURED"
  t1=$(ticks_of "$pid")
  CPU_STILL[$label]=$(cpu_pct "$t0" "$t1" "$SECONDS_MEASURED")
  RSS[$label]=$(status_mb "$pid" VmRSS)
  ANON[$label]=$(status_mb "$pid" RssAnon)
  read -r cx cy < <(picture_centre "$pid" "$kind")
  t1=$(ticks_of "$pid")
  circle_mouse "$cx" "$cy" "$CIRCLE_SECONDS"
  t2=$(ticks_of "$pid")
  CPU_CIRCLE[$label]=$(cpu_pct "$t1" "$t2" "$CIRCLE_SECONDS")
  printf '%-9s CPU %6s %% still, %6s %% mouse circling; RSS %6s MB, RssAnon %6s MB\n' \
    "$label" "${CPU_STILL[$label]}" "${CPU_CIRCLE[$label]}" "${RSS[$label]}" "${ANON[$label]}"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

soak() {
  local pid minutes="$SOAK_MINUTES"
  pid=$(start_pet "$WORK/idle.mp4")
  PIDS+=("$pid")
  # The baseline once the loop is cached and the video libraries are let go (20 s after).
  sleep 30
  DISPLAY="$DISPLAY_NUM" xdotool mousemove 40 40
  local interval r0 t0 t prev
  interval=$(awk -v m="$minutes" 'BEGIN {printf "%d", m * 60 / 12}')
  r0=$(status_mb "$pid" VmRSS)
  prev=$(ticks_of "$pid")
  echo "soak: MP4 pet for $minutes min, sampled every $interval s (RSS MB / CPU % over the interval)"
  printf '  start %s MB\n' "$r0"
  for i in $(seq 1 12); do
    sleep "$interval"
    t=$(ticks_of "$pid")
    printf '  %2d: %s MB / %s %%\n' "$i" "$(status_mb "$pid" VmRSS)" "$(cpu_pct "$prev" "$t" "$interval")"
    prev="$t"
  done
  awk -v a="$r0" -v b="$(status_mb "$pid" VmRSS)" 'BEGIN {printf "soak: RSS growth %.1f MB (target < 2 MB)\n", b - a}'
}

if [ "$SOAK" = 1 ]; then
  soak
  exit 0
fi

echo "pet idle cost on $DISPLAY_NUM: ${SECONDS_MEASURED} s still + ${CIRCLE_SECONDS} s circling each, $(nproc) cores"
measure "bare GIF" bare "$WORK/idle.gif"
measure "pet GIF" pet "$WORK/idle.gif"
measure "pet MP4" pet "$WORK/idle.mp4"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
echo "ratios to the bare window (CPU still): GIF pet $(ratio "${CPU_STILL[pet GIF]}" "${CPU_STILL[bare GIF]}")x (target <= 1.2), MP4 pet $(ratio "${CPU_STILL[pet MP4]}" "${CPU_STILL[bare GIF]}")x (target <= 1.5)"
echo "targets: GIF pet RSS <= 50 MB (${RSS[pet GIF]}); MP4 pet RSS <= 60 MB (${RSS[pet MP4]}), RssAnon <= 25 MB (${ANON[pet MP4]})"
