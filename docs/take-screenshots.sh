#!/usr/bin/env bash
# Screenshots of the real app in the light and the dark theme, for checking that every screen
# reads well: home (plaza and "my" tabs), the sign-in page (empty, with its labels floated,
# and while signing in), and in pet mode the speech bubble, the interaction panel and the context
# menu, and the pet on the desktops it meets: without a compositor (the desktop shows around it),
# beside a panel (tint2) and on a HiDPI screen (QT_SCALE_FACTOR=2: pet with its bubble, panel,
# menu). Then the journeys (tests/journeys) walk the rest against devcloud and keep a picture of
# each screen they pass (--shots): the wizard's steps, the QR card, generating, done, the library,
# a pet's detail, the plaza, a plaza pet's detail, the tray popup and the new pets on the desktop.
#
#   docs/take-screenshots.sh [--pet-only] [build-dir]
#                             (default: build; the app is <build-dir>/src/tamora, devcloud
#                             <build-dir>/devcloud/devcloud; --pet-only: the pet's screens alone,
#                             without the main window and the journeys)
#
# Runs its own Xvfb + openbox on a free display, with a fresh data folder per run and the cloud
# pointed at a local port that never answers (no network). The theme is forced with
# TAMORA_COLOR_SCHEME, as a bare X server has no dark setting of its own. Writes PNGs to
# docs/screens/<screen>-<theme>.png.
# Needs: xvfb openbox xdotool x11-xserver-utils imagemagick tint2, and for the journeys dbus,
# at-spi2-core, python3-pyatspi and trayer (scripts/install-deps installs them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pet_only=0
if [ "${1:-}" = "--pet-only" ]; then pet_only=1; shift; fi
build_dir="${1:-$root/build}"
app="$build_dir/src/tamora"
out="$root/docs/screens"
[ -x "$app" ] || { echo "take-screenshots: no app at $app (build the tamora target first)"; exit 1; }
mkdir -p "$out"

for n in $(seq 60 99); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=":$n"; break; fi
done
[ -n "${display:-}" ] || { echo "take-screenshots: no free display"; exit 1; }
work="$(mktemp -d)"
touch "$work/.start"
pids=()
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
unset QT_QPA_PLATFORM
# A local "cloud" that takes connections and never answers, so a sign-in stays busy long enough
# to be seen (the app gives up after its own time-out).
port_file="$work/port"
python3 - "$port_file" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    held.append(s.accept()[0])
PY
pids+=($!)
for _ in $(seq 1 50); do [ -s "$port_file" ] && break; sleep 0.1; done
export TAMORA_ASSET_DIR="$root/assets" TAMORA_CLOUD_URL="http://127.0.0.1:$(cat "$port_file")"

window() { xdotool search --sync --onlyvisible --name "Tamora赛博陪伴" | head -1; }
# Grabs the main window's client area.
shot_window() { sleep "${2:-1}"; import -window "$(window)" "$out/$1.png"; }
# Grabs the screen around the pet window (it is see-through: the desktop shows behind it), with
# `margin` pixels of the desktop around it.
shot_pet() {
  sleep "${2:-1}"
  local w x y wd ht margin="${3:-0}"
  w="$(window)"
  eval "$(xdotool getwindowgeometry --shell "$w")"
  x=$((X - margin)) y=$((Y - margin)) wd=$((WIDTH + 2 * margin)) ht=$((HEIGHT + 2 * margin))
  [ $x -ge 0 ] || { wd=$((wd + x)); x=0; }
  [ $y -ge 0 ] || { ht=$((ht + y)); y=0; }
  import -window root -crop "${wd}x${ht}+${x}+${y}" +repage "$out/$1.png"
}
# Rests the pointer on the pet (bottom centre of its window), which opens its panel.
hover_pet() {
  eval "$(xdotool getwindowgeometry --shell "$(window)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - ${1:-75}))
  sleep 0.3
  xdotool mousemove $((X + WIDTH / 2 + 4)) $((Y + HEIGHT - ${1:-75} + 3))
}
start_app() {
  local scheme="$1" data="$2"
  XDG_DATA_HOME="$data/data" XDG_CONFIG_HOME="$data/config" TAMORA_COLOR_SCHEME="$scheme" \
    "$app" >"$data/app.log" 2>&1 &
  app_pid=$!
  sleep 3
}
stop_app() { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true; app_pid=""; }
click() { xdotool mousemove --window "$(window)" "$1" "$2" click "${3:-1}"; }

for scheme in light dark; do
  # A desktop background of the same kind, as the pet is seen against the user's desktop.
  if [ "$scheme" = dark ]; then xsetroot -solid '#2b2f36'; else xsetroot -solid '#c9d3de'; fi

  if [ "$pet_only" = 0 ]; then
    # Main window: home, the "my" tab, the sign-in page.
    data="$work/main-$scheme"
    mkdir -p "$data"
    start_app "$scheme" "$data"
    shot_window "home-$scheme"
    click 354 720                       # "我的"
    shot_window "home-my-$scheme"
    click 240 415                       # "登录 / 注册"
    shot_window "signin-$scheme"
    click 240 327                       # account field: its label floats up, the hint shows
    xdotool type --delay 20 "tamora_user"
    click 240 457                       # password field focused and empty
    shot_window "signin-typing-$scheme" 0.6
    xdotool type --delay 20 "secret1"
    xdotool key Return                  # submits: the busy button with its spinner
    shot_window "signin-busy-$scheme" 0.6
    stop_app
  fi

  # Pet mode: a stored pet with the shipped clips.
  data="$work/pet-$scheme"
  mkdir -p "$data/data/tamora"
  pet_json="{\"id\":\"screens\",\"name\":\"团子\",\"category\":\"cat\",\"age\":\"\",\"personality\":\"\",\"version\":\"standard\",\"acquiredAt\":0,\"avatarPath\":null,\"uploadedImagePaths\":[],\"generatedAssetPaths\":{"
  first=1
  for clip in idle feed headpat play sleep walk_left; do
    [ $first -eq 1 ] || pet_json+=","
    pet_json+="\"$clip\":\"$root/assets/pets/standard/$clip.gif\""
    first=0
  done
  pet_json+="}}"
  python3 -c 'import json,sys; print(json.dumps({"app_state_pet": sys.argv[1]}))' "$pet_json" \
    >"$data/data/tamora/preferences.json"
  start_app "$scheme" "$data"
  # The pet greets the user in its bubble at start; no compositor runs here, so the window is
  # shaped to what it draws and the desktop shows around the pet.
  shot_pet "bubble-$scheme" 0.5
  shot_pet "pet-no-compositor-$scheme" 0 60
  eval "$(xdotool getwindowgeometry --shell "$(window)")"
  # Resting on the pet (bottom centre of its window) opens the panel.
  hover_pet
  shot_pet "panel-$scheme" 1.2
  # Away from the pet, back on it (the window takes the mouse again), then a right-click opens
  # the context menu.
  xdotool mousemove $((X + WIDTH + 200)) $((Y + 40))
  sleep 1
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 75))
  sleep 0.6
  xdotool mousemove $((X + WIDTH / 2 + 3)) $((Y + HEIGHT - 73))
  sleep 0.6
  xdotool click 3
  shot_pet "menu-$scheme" 1.2
  xdotool key Escape
  stop_app

  # Beside a panel: the pet stands on the work area, above the panel.
  tint2 -c "$root/tests/support/tint2rc" >/dev/null 2>&1 &
  panel_pid=$!
  sleep 1
  start_app "$scheme" "$data"
  sleep 1
  import -window root -crop "700x460+580+440" +repage "$out/pet-beside-panel-$scheme.png"
  stop_app
  kill "$panel_pid" 2>/dev/null; wait "$panel_pid" 2>/dev/null || true

  # HiDPI: twice the pixels per point; pet and bubble, panel, menu.
  QT_SCALE_FACTOR=2 start_app "$scheme" "$data"
  shot_pet "hidpi-bubble-$scheme" 0.5
  hover_pet 150
  shot_pet "hidpi-panel-$scheme" 1.2
  xdotool mousemove 5 5
  sleep 1
  hover_pet 150
  sleep 0.6
  xdotool click 3
  shot_pet "hidpi-menu-$scheme" 1.2
  xdotool key Escape
  stop_app
done

# Keep them small: 8-bit palettes are plenty for flat UI colours (only the pictures of this run).
find "$out" -name '*.png' -newer "$work/.start" -print0 | while IFS= read -r -d '' f; do
  convert "$f" -strip -colors 256 PNG8:"$f"
done
ls -1 "$out"

[ "$pet_only" = 1 ] && exit 0

# The screens behind a sign-in and the cloud: each journey runs on its own display against its own
# devcloud, once per theme.
for scheme in light dark; do
  for journey in create library plaza; do
    TAMORA_COLOR_SCHEME="$scheme" /usr/bin/python3 "$root/tests/journeys/$journey.py" --app "$app" \
      --devcloud "$build_dir/devcloud/devcloud" --shots "$out" \
      || echo "take-screenshots: the $journey journey failed ($scheme); its screens may be missing"
  done
done
