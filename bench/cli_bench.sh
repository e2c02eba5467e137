#!/usr/bin/env bash
# Whole-process timings of the vistrel binary, median of 10 runs each:
#   see --log of a 256 KB log; history over 10000 saved snapshots; see cdp:PORT of the demo page.
# Also, once: 50 captures of one target started at the same time into one store (target 2 s).
# Usage: bench/cli_bench.sh [path/to/vistrel]   (default: builds the release preset)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
vistrel=${1:-}
if [ -z "$vistrel" ]; then
  cmake --preset release -S "$root" >/dev/null
  cmake --build "$root/build/release" --target vistrel >/dev/null
  vistrel="$root/build/release/vistrel"
fi

work=$(mktemp -d /tmp/vistrel-bench-XXXXXX)
server_pid=""
browser_pid=""
cleanup() {
  if [ -n "$browser_pid" ]; then kill -KILL -- "-$browser_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Prints the median wall time of ten runs of the command, in milliseconds.
median_ms() {
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
times = []
for _ in range(10):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000)
print(f"{statistics.median(times):.1f}")
PY
}

python3 - "$work/app.log" <<'PY'
import sys
with open(sys.argv[1], "w") as log:
    n = 0
    while log.tell() < 256 * 1024:
        level = ("INFO", "WARN", "ERROR", "DEBUG")[n % 4]
        log.write(f"2024-05-01T10:20:{n % 60:02d}Z {level} worker-{n % 7} handled request {n}\n")
        n += 1
PY
echo "see --log (256 KB):          $(median_ms "$vistrel" --store "$work/store-log" see --log "$work/app.log") ms"

python3 - "$work/store-history/snapshots" <<'PY'
import datetime, os, sys
folder = sys.argv[1]
start = datetime.datetime(2024, 5, 1)
os.makedirs(folder)
body = ('{"schema_version":1,"captured_at":"2024-05-01T10:20:30Z",'
        '"target":{"label":"bench","kind":"native"}}')
for n in range(10000):
    stem = (start + datetime.timedelta(seconds=n)).strftime("%Y%m%dT%H%M%SZ") + f"-bench-{n}"
    with open(os.path.join(folder, stem + ".json"), "w") as snapshot:
        snapshot.write(body)
    with open(os.path.join(folder, stem + ".txt"), "w") as text:
        text.write("# vistrel bench\n")
PY
echo "history (10000 snapshots):   $(median_ms "$vistrel" --store "$work/store-history" history) ms"

python3 - "$vistrel" "$work/store-contention" "$work/app.log" <<'PY'
import subprocess, sys, time
vistrel, store, log = sys.argv[1:]
start = time.perf_counter()
runs = [subprocess.Popen([vistrel, "--store", store, "capture", "--log", log],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) for _ in range(50)]
saved = {run.communicate()[0].split(b"\n", 1)[0] for run in runs}
elapsed = (time.perf_counter() - start) * 1000
assert all(run.returncode == 0 for run in runs) and len(saved) == 50, "captures were lost"
print(f"capture x50 at once:         {elapsed:.1f} ms (target 2000 ms, 50 distinct ids)")
PY

http_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$http_port" --bind 127.0.0.1 --directory "$root/tests/fixtures/demo" \
  >/dev/null 2>&1 &
server_pid=$!
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
setsid chromium --headless --remote-debugging-port=0 --no-first-run --disable-gpu \
  --disable-background-networking --disable-component-update --disable-sync "${sandbox[@]}" \
  --user-data-dir="$work/profile" "http://127.0.0.1:$http_port/index.html" >/dev/null 2>&1 &
browser_pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/profile/DevToolsActivePort" ] && break
  sleep 0.1
done
cdp_port=$(head -n 1 "$work/profile/DevToolsActivePort" 2>/dev/null || true)
if [ -z "$cdp_port" ]; then
  echo "see cdp:PORT (demo page):    skipped (headless Chromium did not start)"
else
  sleep 1
  echo "see cdp:PORT (demo page):    $(median_ms "$vistrel" --store "$work/store-cdp" see "cdp:$cdp_port") ms"
fi
