#!/usr/bin/env bash
# 1,000 new browsers at once against nimbald and the real nimbal_user: prints
# the session processes started, the answers given (200, 503, other, none),
# the time until the last answer and the daemon's CPU time, for three loads:
#   one address, the default caps (www.max_new_sessions_per_minute 30,
#     www.max_users 500);
#   1,000 addresses (127.0.x.y), the default caps;
#   one address, both caps off (what every load did before the caps).
# Goal: processes started never above the cap that applies (30, 500), and
# every browser answered (no "none").
# Usage: bench/daemon/new_browser_flood.sh BUILD_DIR [BROWSERS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [BROWSERS]}" && pwd)
browsers=${2:-1000}
ninja -C "$build" nimbald nimbal_user > /dev/null
work=$(mktemp -d /tmp/nimbal-flood-XXXXXX)
daemon_pid=""
stop_daemon() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
    daemon_pid=""
  fi
}
cleanup() {
  stop_daemon
  rm -rf "$work"
}
trap cleanup EXIT

site() {  # DIR MAX_USERS MAX_NEW_PER_MINUTE
  rm -rf "$1"
  mkdir -p "$1/htdocs" "$1/templates"
  ln -s "$build/bin/nimbal_user" "$1/nimbal_user"
  echo "htm=text/html" > "$1/mediatypes.cfg"
  cat > "$1/nimbald.cfg" <<CFG
www.port=0
www.request_port=0
www.listen_loopback=yes
www.htdocs_directory=htdocs
www.max_users=$2
www.max_new_sessions_per_minute=$3
CFG
  cat > "$1/nimbal_user.cfg" <<CFG
www.connection.template_directory=templates
www.connection.userdirectory=users
www.connection.state_key_file=state.key
QX.NEXTFORM=home.htm
CFG
  printf '<HTML><BODY><FORM ACTION="/" METHOD="POST">HOME</FORM></BODY></HTML>\n' \
    > "$1/templates/home.htm"
  printf '<HTML>ERROR</HTML>\n' > "$1/templates/error.htm"
}

# Session processes are the daemon's children.
children() { ps -o pid= --ppid "$1" | wc -l; }
sessions_in() {  # DIR: the processes working in it
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/cwd" 2>/dev/null)" = "$1" ] && echo "${p#/proc/}"
  done
  true
}
cpu_seconds() { awk '{printf "%.2f", ($14 + $15) / 100}' "/proc/$1/stat"; }

run() {  # LABEL MAX_USERS MAX_NEW_PER_MINUTE ADDRESSES
  local dir=$work/site
  site "$dir" "$2" "$3"
  (cd "$dir" && NIMBAL_HOME="$dir" exec "$build/bin/nimbald" -console > nimbald.out 2>&1) &
  daemon_pid=$!
  for _ in $(seq 100); do [ -s "$dir/nimbald.port" ] && break; sleep 0.1; done
  local port
  port=$(cat "$dir/nimbald.port")
  local answers
  answers=$(python3 - "$port" "$browsers" "$4" <<'PY'
import asyncio, collections, resource, sys, time
port, count, spread = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "many"
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4 * count + 64)), hard))

async def browser(i, start):
    source = f"127.0.{1 + i // 250}.{1 + i % 250}" if spread else "127.0.0.1"
    await start.wait()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
        writer.write(b"GET /?QX.NEXTFORM=home.htm HTTP/1.0\r\n\r\n")
        await writer.drain()
        answer = await asyncio.wait_for(reader.read(), 60)
        writer.close()
        line = answer.split(b"\n", 1)[0].decode("latin-1").strip()
        return line.split(" ", 2)[1] if line.startswith("HTTP/") else ("none" if not answer else "other")
    except Exception:
        return "none"

async def main():
    start = asyncio.Event()
    tasks = [asyncio.create_task(browser(i, start)) for i in range(count)]
    await asyncio.sleep(0.2)
    began = time.monotonic()
    start.set()
    results = await asyncio.gather(*tasks)
    seconds = time.monotonic() - began
    c = collections.Counter(results)
    print(f"{c.get('200', 0)} {c.get('503', 0)} "
          f"{sum(v for k, v in c.items() if k not in ('200', '503', 'none'))} {c.get('none', 0)} "
          f"{seconds:.2f}")

asyncio.run(main())
PY
)
  local started cpu
  started=$(children "$daemon_pid")
  cpu=$(cpu_seconds "$daemon_pid")
  read -r ok busy other none seconds <<< "$answers"
  printf '%-34s %9s %6s %6s %6s %6s %8s %8s\n' "$1" "$started" "$ok" "$busy" "$other" "$none" \
    "$seconds" "$cpu"
  stop_daemon
  # The session processes end when their daemon connection closes; any left
  # after ten seconds are ended here (they run in the site directory).
  for _ in $(seq 100); do
    [ -z "$(sessions_in "$dir")" ] && break
    sleep 0.1
  done
  for pid in $(sessions_in "$dir"); do kill "$pid" 2>/dev/null || true; done
}

echo "$browsers new browsers at once; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %9s %6s %6s %6s %6s %8s %8s\n' load processes 200 503 other none "last s" "cpu s"
run "one address, caps 30/min, 500" 500 30 one
run "$browsers addresses, caps 30/min, 500" 500 30 many
run "one address, no caps" 0 0 one
echo "goal: processes <= 30 (one address) and <= 500 (many); none = 0"
