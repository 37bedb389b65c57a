#!/usr/bin/env bash
# Serves the same small and 64 KB files from nimbald and from nginx, both
# pinned to the same cores (nginx with one worker per core, keep-alive off),
# loads both with wrk ("Connection: close", so every request is a new
# connection, as HTTP/1.0 browsers make them) at concurrency 1, 16, 64, 256
# and 1,024, and prints side by side for each: requests per second, the 99th
# percentile latency and the server's CPU time per request, with the ratios.
# Goals: nimbald's requests/s at least nginx's (ratio >= 1.00), its p99 at
# most 2x nginx's at 128 connections and above, its CPU per request at most
# 1.2x nginx's; and an idle nimbald uses no CPU.
# Each figure is the median of the rounds, which alternate between the two
# servers so that load from elsewhere on the machine hits both alike.
# Then runs bench_dispatch_overhead: the time nimbald adds to a dynamic request.
# Usage: bench/daemon/static_vs_nginx.sh BUILD_DIR [SECONDS_PER_ROUND [ROUNDS]]
# Environment: SERVER_CPUS (default 0-3), CLIENT_CPUS (default 4-7),
# CONCURRENCIES (default "1 16 64 256 1024"), FILES (default "small.htm big.htm").
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS_PER_ROUND [ROUNDS]]}" && pwd)
seconds=${2:-3}
rounds=${3:-3}
server_cpus=${SERVER_CPUS:-0-3}
client_cpus=${CLIENT_CPUS:-4-7}
concurrencies=${CONCURRENCIES:-1 16 64 256 1024}
files=${FILES:-small.htm big.htm}
command -v wrk > /dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }
work=$(mktemp -d /tmp/nimbal-bench-XXXXXX)
chmod 755 "$work"  # nginx's workers run as another user
daemon_pid=""
nginx_pid=""
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2> /dev/null && wait "$daemon_pid" 2> /dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2> /dev/null && wait "$nginx_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The number of cores in a list such as "0-3" or "0,2,4-5".
count_cpus() {
  local n=0 part
  IFS=, read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}
cores=$(count_cpus "$server_cpus")
client_cores=$(count_cpus "$client_cpus")
ulimit -n 65536 2> /dev/null || ulimit -n "$(ulimit -Hn)"

mkdir -p "$work/htdocs" "$work/nginx/logs"
printf '<html><body>A small document for the benchmark.</body></html>\n' > "$work/htdocs/small.htm"
head -c 65536 /dev/zero | tr '\0' 'x' > "$work/htdocs/big.htm"

# nimbald
cat > "$work/nimbald.cfg" << CFG
www.port=0
www.listen_loopback=yes
www.htdocs_directory=htdocs
www.dispatcher.connection_process=none
CFG
echo "htm=text/html" > "$work/mediatypes.cfg"
NIMBAL_HOME="$work" taskset -c "$server_cpus" "$build/bin/nimbald" -console > "$work/nimbald.out" 2>&1 &
daemon_pid=$!
for _ in $(seq 100); do [ -s "$work/nimbald.port" ] && break; sleep 0.1; done
daemon_port=$(cat "$work/nimbald.port")

# nginx on a port the kernel picks for us now, one worker per core
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" << CFG
worker_processes $cores;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  default_type text/html;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port backlog=4096;
    root $work/htdocs;
  }
}
CFG
taskset -c "$server_cpus" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
  2> "$work/nginx/stderr" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/small.htm" && break; sleep 0.1; done

# CPU ticks (user + system) of a process and its children (nginx's workers).
ticks() {
  local total=0 p
  for p in "$1" $(pgrep -P "$1" || true); do
    [ -r "/proc/$p/stat" ] || continue
    total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat")))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)

# One round: prints "requests/s p99_ms cpu_us_per_request".
round() {  # PID PORT FILE CONCURRENCY SECONDS
  local threads=$(($4 < client_cores ? $4 : client_cores))
  local before after out
  before=$(ticks "$1")
  out=$(taskset -c "$client_cpus" wrk -t "$threads" -c "$4" -d "${5}s" --timeout 10s --latency \
    -H 'Connection: close' "http://127.0.0.1:$2/$3" 2>&1)
  after=$(ticks "$1")
  awk -v before="$before" -v after="$after" -v hz="$hz" -v port="$2" '
    /^ +99%/ { p = $2; if (p ~ /us$/) v = p / 1000; else if (p ~ /ms$/) v = p + 0; else if (p ~ /s$/) v = p * 1000; p99 = v }
    /requests in/ { n = $1 }
    /^Requests\/sec/ { rps = $2 }
    /Non-2xx|Socket errors/ { print "port " port ":" $0 > "/dev/stderr" }
    END { printf "%.0f %.2f %.1f\n", rps, p99, (n > 0 ? (after - before) / hz * 1e6 / n : 0) }' <<< "$out"
}

median() { sort -g | sed -n "$(((rounds + 1) / 2))p"; }

echo "servers on cores $server_cpus ($cores), wrk on cores $client_cpus; $rounds rounds of ${seconds}s"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %5s | %9s %9s %5s | %8s %8s %5s | %8s %8s %5s\n' file conc "nimbald/s" "nginx/s" ratio \
  "p99 ms" "nginx" ratio "cpu us" "nginx" ratio
for file in $files; do
  for c in $concurrencies; do
    round "$daemon_pid" "$daemon_port" "$file" "$c" 1 > /dev/null
    round "$nginx_pid" "$nginx_port" "$file" "$c" 1 > /dev/null
    ds=() ns=()
    for _ in $(seq "$rounds"); do
      ds+=("$(round "$daemon_pid" "$daemon_port" "$file" "$c" "$seconds")")
      ns+=("$(round "$nginx_pid" "$nginx_port" "$file" "$c" "$seconds")")
    done
    col() { printf '%s\n' "${@:2}" | awk -v k="$1" '{print $k}' | median; }
    dr=$(col 1 "${ds[@]}") nr=$(col 1 "${ns[@]}")
    dp=$(col 2 "${ds[@]}") np=$(col 2 "${ns[@]}")
    dc=$(col 3 "${ds[@]}") nc=$(col 3 "${ns[@]}")
    awk -v f="$file" -v c="$c" -v dr="$dr" -v nr="$nr" -v dp="$dp" -v np="$np" -v dc="$dc" -v nc="$nc" '
      function r(a, b) { return b > 0 ? a / b : 0 }
      BEGIN { printf "%-9s %5s | %9d %9d %5.2f | %8.2f %8.2f %5.2f | %8.1f %8.1f %5.2f\n",
              f, c, dr, nr, r(dr, nr), dp, np, r(dp, np), dc, nc, r(dc, nc) }'
  done
done
echo "goals: requests/s ratio >= 1.00; p99 ratio <= 2.00 at 128 connections and more;" \
  "CPU per request ratio <= 1.20"

# An idle daemon: CPU time used over five quiet seconds.
sleep 1
before=$(ticks "$daemon_pid")
sleep 5
after=$(ticks "$daemon_pid")
echo "idle nimbald: $(((after - before) * 1000 / hz)) ms of CPU in 5 s (goal: 0)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -x "$build/bin/bench_dispatch_overhead" ]; then
  # The runs above leave tens of thousands of connections in TIME_WAIT, which
  # make every new loopback connection slower for a minute; let them drain
  # first, so that the figure is the daemon's and not the leftovers'.
  for _ in $(seq 90); do
    waiting=$(ss -tan state time-wait 2> /dev/null | wc -l)
    [ "$waiting" -lt 2000 ] && break
    sleep 1
  done
  echo
  "$build/bin/bench_dispatch_overhead" --benchmark_min_time=2
fi
