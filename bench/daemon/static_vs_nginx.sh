#!/usr/bin/env bash
# Serves the same small and 64 KB files from nimbald and from nginx (one worker,
# keep-alive off, both on 127.0.0.1), loads both with ab (HTTP/1.0) at
# concurrency 1, 16 and 64, and prints requests per second and their ratio.
# Goal: nimbald at least as fast as nginx at every concurrency (ratio >= 1.00).
# Each figure is the median of seven rounds that alternate between the two
# servers, so that load from elsewhere on the machine hits both alike; a short
# uncounted round warms both up before each file and concurrency.
# Then runs bench_dispatch_overhead: the time nimbald adds to a dynamic request.
# Usage: bench/daemon/static_vs_nginx.sh BUILD_DIR [REQUESTS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [REQUESTS]}" && pwd)
requests=${2:-10000}
rounds=7
work=$(mktemp -d /tmp/nimbal-bench-XXXXXX)
daemon_pid=""
nginx_pid=""
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/htdocs" "$work/nginx/logs"
printf '<html><body>A small document for the benchmark.</body></html>\n' > "$work/htdocs/small.htm"
head -c 65536 /dev/zero | tr '\0' 'x' > "$work/htdocs/big.htm"

# nimbald
cat > "$work/nimbald.cfg" <<CFG
www.port=0
www.listen_loopback=yes
www.htdocs_directory=htdocs
www.dispatcher.connection_process=none
CFG
echo "htm=text/html" > "$work/mediatypes.cfg"
NIMBAL_HOME="$work" "$build/bin/nimbald" -console > "$work/nimbald.out" 2>&1 &
daemon_pid=$!
for _ in $(seq 100); do [ -s "$work/nimbald.port" ] && break; sleep 0.1; done
daemon_port=$(cat "$work/nimbald.port")

# nginx on a port the kernel picks for us now
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CFG
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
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
    listen 127.0.0.1:$nginx_port;
    root $work/htdocs;
  }
}
CFG
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off; master_process off;' 2> "$work/nginx/stderr" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/small.htm" && break; sleep 0.1; done

rps() {  # PORT FILE CONCURRENCY [REQUESTS]
  ab -q -n "${4:-$requests}" -c "$3" -s 20 "http://127.0.0.1:$1/$2" 2>/dev/null |
    awk '/^Requests per second/ {print $4} /^Failed requests/ {if ($3 > 0) print "failed:" $3 > "/dev/stderr"}'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %5s %14s %14s %7s  %s\n' file conc "nimbald r/s" "nginx r/s" ratio goal
for file in small.htm big.htm; do
  for c in 1 16 64; do
    ds=() ns=()
    rps "$daemon_port" "$file" "$c" 1000 > /dev/null
    rps "$nginx_port" "$file" "$c" 1000 > /dev/null
    for _ in $(seq "$rounds"); do
      ds+=("$(rps "$daemon_port" "$file" "$c")")
      ns+=("$(rps "$nginx_port" "$file" "$c")")
    done
    d=$(printf '%s\n' "${ds[@]}" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p")
    n=$(printf '%s\n' "${ns[@]}" | sort -g | sed -n "$(( (rounds + 1) / 2 ))p")
    ratio=$(awk -v d="$d" -v n="$n" 'BEGIN {printf "%.2f", (n > 0 ? d / n : 0)}')
    verdict=$(awk -v r="$ratio" 'BEGIN {print (r >= 1.0 ? "met" : "NOT met")}')
    printf '%-10s %5s %14s %14s %7s  >= 1.00 %s\n' "$file" "$c" "$d" "$n" "$ratio" "$verdict"
  done
done

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -x "$build/bin/bench_dispatch_overhead" ]; then
  # The runs above leave tens of thousands of connections in TIME_WAIT, which
  # make every new loopback connection slower for a minute; let them drain
  # first, so that the figure is the daemon's and not the leftovers'.
  for _ in $(seq 90); do
    waiting=$(ss -tan state time-wait 2>/dev/null | wc -l)
    [ "$waiting" -lt 2000 ] && break
    sleep 1
  done
  echo
  "$build/bin/bench_dispatch_overhead" --benchmark_min_time=2
fi
