#!/usr/bin/env bash
# Loopback benchmark of devcloud:
#   - requests/s of "pet/pub/plaza/list" (page of 50, anonymous)
#   - requests/s of "pet/kh/order/status" (signed in, a finished order)
#   - wall time to generate one pet's clips (standard: 5 clips + cover; pro: 10 + cover)
# Usage: devcloud/bench/run-bench.sh [path/to/devcloud]   (a Release build gives honest numbers)
# Env: PORT (18790), DURATION (10s), CONNECTIONS (8), CORE (0; the server is pinned to it)
# All traffic goes to 127.0.0.1 and every step is bounded in time.
set -euo pipefail

DEVCLOUD=${1:-build/devcloud/devcloud}
PORT=${PORT:-18790}
DURATION=${DURATION:-10s}
CONNECTIONS=${CONNECTIONS:-8}
CORE=${CORE:-0}
BASE="http://127.0.0.1:${PORT}"
R="${BASE}/http/router"

for tool in wrk curl ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "run-bench: $tool is needed" >&2; exit 2; }
done
[ -x "$DEVCLOUD" ] || { echo "run-bench: no devcloud executable at $DEVCLOUD" >&2; exit 2; }

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

PIN=()
command -v taskset >/dev/null && PIN=(taskset -c "$CORE")
"${PIN[@]}" "$DEVCLOUD" --data "$WORK/data" --port "$PORT" --quiet --pwhash min --generation 0 >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do curl -sf "$BASE/healthz" >/dev/null && break; sleep 0.1; done

json() { python3 -c "import json,sys; d=json.load(sys.stdin); print($1)"; }
post() { curl -sf -m 20 -X POST "$R/$1" -H 'content-type: application/json' ${3:+-H "uni-id-token: $3"} -d "$2"; }

TOKEN=$(post user/pub/register '{"username":"bench_user","password":"bench_123"}' | json 'd["token"]')

# One photo, uploaded the way the app does it.
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=s=480x360:d=1 -frames:v 1 "$WORK/photo.jpg"
measure_generation() {
  local version=$1 opts key form_token order start end
  opts=$(post user/pub/getUploadFileOptionsForExtStorage '{"contentType":"image/jpeg","size":1}' "$TOKEN")
  key=$(echo "$opts" | json 'd["data"]["fileID"]')
  form_token=$(echo "$opts" | json 'd["data"]["uploadFileOptions"]["formData"]["token"]')
  curl -sf -m 20 -F "key=$key" -F "token=$form_token" -F "file=@$WORK/photo.jpg" "$BASE/storage/upload" >/dev/null
  order=$(post pet/kh/order/create "{\"clientRequestId\":\"bench-$version\",\"version\":\"$version\",\"pet\":{\"name\":\"bench\",\"category\":\"cat\"},\"images\":[\"$key\"]}" "$TOKEN" | json 'd["data"]["order"]["orderId"]')
  start=$(date +%s.%N)
  curl -sf -m 5 -X POST "$BASE/admin/pay" -H "X-Admin-Secret: $(cat "$WORK/data/admin.secret")" \
    -d "{\"orderId\":\"$order\"}" >/dev/null
  for _ in $(seq 600); do
    status=$(post pet/kh/order/status "{\"orderId\":\"$order\"}" "$TOKEN" | json 'd["data"]["order"]["status"]')
    [ "$status" = COMPLETED ] && break
    sleep 0.02
  done
  end=$(date +%s.%N)
  echo "$order $(python3 -c "print(f'{$end - $start:.2f}')")"
}
read -r ORDER GEN_STANDARD < <(measure_generation standard)
read -r _ GEN_PRO < <(measure_generation pro)

cat >"$WORK/post.lua" <<EOF
wrk.method = "POST"
wrk.headers["content-type"] = "application/json;charset=utf-8"
wrk.headers["vk-appid"] = "bench"
wrk.headers["uni-id-token"] = os.getenv("BENCH_TOKEN") or ""
wrk.body = os.getenv("BENCH_BODY")
EOF

rps() {
  BENCH_BODY=$2 BENCH_TOKEN=${3:-} wrk -t1 -c"$CONNECTIONS" -d"$DURATION" -s "$WORK/post.lua" "$R/$1" \
    | awk '/Requests\/sec/ {print $2} /Non-2xx/ {print "non-2xx: " $0 > "/dev/stderr"}'
}
PLAZA=$(rps pet/pub/plaza/list '{"pageIndex":1,"pageSize":50}')
STATUS=$(rps pet/kh/order/status "{\"orderId\":\"$ORDER\"}" "$TOKEN")

echo "devcloud benchmark (server pinned to core ${CORE}, wrk -t1 -c${CONNECTIONS} -d${DURATION}, loopback)"
echo "  pet/pub/plaza/list (50 items)      ${PLAZA} req/s"
echo "  pet/kh/order/status (signed in)    ${STATUS} req/s"
echo "  one standard pet (5 clips + cover) ${GEN_STANDARD} s"
echo "  one pro pet (10 clips + cover)     ${GEN_PRO} s"
