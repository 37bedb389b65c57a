#!/usr/bin/env bash
# A 3 KB template page (three includes, a few variable macros) served through
# nimbald by session processes, one per user, at 1, 16 and 64 users, each
# user sending its next request as soon as its page is back (wrk, one thread
# and one connection a user, "Connection: close"). Prints for each: pages per
# second, the median and 99th percentile latency, the CPU time per page with
# the daemon's and the session processes' shares, and beside it the same page
# served as a static file by nginx (a worker per core) at the same
# concurrency. Servers (nimbald with its session processes, nginx) run pinned
# to the same cores.
# Goals: CPU per page at most 100 us, of which the daemon's at most 30 us;
# pages/s growing with users up to the number of cores; median at most 1 ms
# at 16 users.
# Usage: bench/session/pages_vs_nginx.sh BUILD_DIR [SECONDS_PER_ROUND [ROUNDS]]
# Environment: SERVER_CPUS (default 0-3), CLIENT_CPUS (default 4-7),
# USERS (default "1 16 64").
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [SECONDS_PER_ROUND [ROUNDS]]}" && pwd)
seconds=${2:-3}
rounds=${3:-3}
server_cpus=${SERVER_CPUS:-0-3}
client_cpus=${CLIENT_CPUS:-4-7}
user_counts=${USERS:-1 16 64}
command -v wrk > /dev/null || { echo "wrk is missing (Debian package wrk)" >&2; exit 1; }
work=$(mktemp -d /tmp/nimbal-pages-XXXXXX)
chmod 755 "$work"  # nginx's workers run as another user
daemon_pid=""
nginx_pid=""
cleanup() {
  [ -n "$daemon_pid" ] && kill "$daemon_pid" 2> /dev/null && wait "$daemon_pid" 2> /dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2> /dev/null && wait "$nginx_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${DEBUG_SITE:-}" ] && trap - EXIT
ulimit -n 65536 2> /dev/null || ulimit -n "$(ulimit -Hn)"

count_cpus() {
  local n=0 part
  IFS=, read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}
cores=$(count_cpus "$server_cpus")

# The site: a page of about 3 KB with a head, a banner and a foot included.
site=$work/site
mkdir -p "$site/templates" "$site/htdocs"
ln -s "$build/bin/nimbal_user" "$site/nimbal_user"
echo "htm=text/html" > "$site/mediatypes.cfg"
cat > "$site/nimbald.cfg" << CFG
www.port=0
www.request_port=0
www.listen_loopback=yes
www.htdocs_directory=htdocs
www.max_users=1000
www.max_new_sessions_per_minute=0
CFG
cat > "$site/nimbal_user.cfg" << CFG
www.connection.template_directory=templates
www.connection.userdirectory=users
www.connection.state_key_file=state.key
QX.NEXTFORM=page.htm
CFG
cat > "$site/templates/head.htm" << 'T'
<!DOCTYPE html><HTML><HEAD><META CHARSET="utf-8"><TITLE>Search the catalogue</TITLE>
<LINK REL="stylesheet" HREF="/nimbal.css"></HEAD>
T
cat > "$site/templates/banner.htm" << 'T'
<DIV CLASS="banner"><A HREF="/?QX.NEXTFORM=page.htm">Home</A> | <A HREF="/?QX.NEXTFORM=page.htm">Databases</A> | <A HREF="/?QX.NEXTFORM=page.htm">History</A> | <A HREF="/?QX.NEXTFORM=page.htm">Help</A></DIV>
T
cat > "$site/templates/foot.htm" << 'T'
<DIV CLASS="foot">Nimbal, a gateway to the library's databases.</DIV></BODY></HTML>
T
{
  echo '[QX_MACRO]QX.INCLUDE FILENAME="head.htm"[/QX_MACRO]<BODY>'
  echo '[QX_MACRO]QX.INCLUDE FILENAME="banner.htm"[/QX_MACRO]'
  echo '<FORM ACTION="/" METHOD="POST"><H1>Search the catalogue</H1>'
  echo '[QX_MACRO]QX.ASSIGN MACRO="qx.visits.p" VALUE="1" ADD="YES"[/QX_MACRO]'
  echo 'Visit [QX_MACRO]qx.visits.p[/QX_MACRO] for [QX_MACRO]QX.HTMLESCAPE RAWTEXT=qx.name.p[/QX_MACRO]'
  echo '<INPUT TYPE="TEXT" NAME="qx.search.value.p" VALUE="[QX_MACRO]qx.search.value.p[/QX_MACRO]">'
  echo '<INPUT TYPE="SUBMIT" NAME="qx.nextform" VALUE="page.htm"></FORM>'
  for i in $(seq 24); do
    echo "<P>Paragraph $i of the page: searching words, phrases, fields and the thesaurus.</P>"
  done
  echo '[QX_MACRO]QX.INCLUDE FILENAME="foot.htm"[/QX_MACRO]'
} > "$site/templates/page.htm"
printf '<HTML>ERROR</HTML>\n' > "$site/templates/error.htm"

(cd "$site" && NIMBAL_HOME="$site" exec taskset -c "$server_cpus" "$build/bin/nimbald" -console \
  > nimbald.out 2>&1) &
daemon_pid=$!
for _ in $(seq 100); do [ -s "$site/nimbald.port" ] && break; sleep 0.1; done
port=$(cat "$site/nimbald.port")

# Every user draws its number with a first page.
max_users=0
for u in $user_counts; do [ "$u" -gt "$max_users" ] && max_users=$u; done
numbers=()
for u in $(seq "$max_users"); do
  page=$(curl -s "http://127.0.0.1:$port/?QX.NEXTFORM=page.htm&qx.name.p=User+$u")
  n=$(grep -o 'NAME="qx.usernumber.p" VALUE="[0-9]*"' <<< "$page" | grep -o '[0-9]*' | tail -1)
  [ -n "$n" ] || { echo "no user number in the first page" >&2; exit 1; }
  numbers+=("$n")
done
# The page as a user sees it, for nginx to serve.
curl -s -X POST -d "qx.usernumber.p=${numbers[0]}&QX.NEXTFORM=page.htm&qx.search.value.p=cats" \
  "http://127.0.0.1:$port/" > "$site/htdocs/page.htm"
page_bytes=$(wc -c < "$site/htdocs/page.htm")

# Each wrk thread is one user: it posts with its own number.
printf '%s\n' "${numbers[@]}" > "$work/numbers"
cat > "$work/users.lua" << LUA
local numbers = {}
for line in io.lines("$work/numbers") do numbers[#numbers + 1] = line end
local next_user = 0
function setup(thread)
  next_user = next_user + 1
  thread:set("number", numbers[next_user])
end
function init(args)
  wrk.method = "POST"
  wrk.body = "qx.usernumber.p=" .. number .. "&QX.NEXTFORM=page.htm&qx.search.value.p=cats"
  wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
  wrk.headers["Connection"] = "close"
end
LUA

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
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
    root $site/htdocs;
  }
}
CFG
taskset -c "$server_cpus" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
  2> "$work/nginx/stderr" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/page.htm" && break; sleep 0.1; done

hz=$(getconf CLK_TCK)
own_ticks() { [ -r "/proc/$1/stat" ] && awk '{print $14 + $15}' "/proc/$1/stat" || echo 0; }
children_ticks() {
  local total=0 p
  for p in $(pgrep -P "$1" || true); do total=$((total + $(own_ticks "$p"))); done
  echo "$total"
}

# One round: "pages/s median_ms p99_ms cpu_us daemon_us session_us" (the last
# two 0 for nginx).
round() {  # KIND USERS SECONDS
  local out d0 s0 d1 s1 pid url script=()
  if [ "$1" = nimbald ]; then
    pid=$daemon_pid url="http://127.0.0.1:$port/" script=(-s "$work/users.lua")
  else
    pid=$nginx_pid url="http://127.0.0.1:$nginx_port/page.htm"
  fi
  d0=$(own_ticks "$pid") s0=$(children_ticks "$pid")
  out=$(taskset -c "$client_cpus" wrk -t "$2" -c "$2" -d "${3}s" --timeout 10s --latency \
    -H 'Connection: close' "${script[@]}" "$url" 2>&1)
  d1=$(own_ticks "$pid") s1=$(children_ticks "$pid")
  awk -v d="$((d1 - d0))" -v s="$((s1 - s0))" -v hz="$hz" -v kind="$1" '
    function ms(p) { if (p ~ /us$/) return p / 1000; if (p ~ /ms$/) return p + 0; return p * 1000 }
    /^ +50%/ { med = ms($2) } /^ +99%/ { p99 = ms($2) }
    /requests in/ { n = $1 } /^Requests\/sec/ { rps = $2 }
    # A page ends with its connection (it has no Content-length), which wrk
    # counts as a read error after it has counted the page.
    /Non-2xx/ { print kind ":" $0 > "/dev/stderr" }
    /Socket errors/ && !/connect 0, read [0-9]+, write 0, timeout 0/ { print kind ":" $0 > "/dev/stderr" }
    END {
      f = (n > 0 ? 1e6 / hz / n : 0)
      if (kind == "nimbald") printf "%.0f %.3f %.3f %.1f %.1f %.1f\n", rps, med, p99, (d + s) * f, d * f, s * f
      else printf "%.0f %.3f %.3f %.1f 0 0\n", rps, med, p99, (d + s) * f
    }' <<< "$out"
}
median() { sort -g | sed -n "$(((rounds + 1) / 2))p"; }
col() { printf '%s\n' "${@:2}" | awk -v k="$1" '{print $k}' | median; }

echo "a ${page_bytes}-byte template page; servers on cores $server_cpus ($cores), wrk on $client_cpus;" \
  "$rounds rounds of ${seconds}s"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%5s | %8s %8s %8s %8s | %8s %8s %8s | %9s %8s %8s\n' users "pages/s" "median" "p99 ms" \
  "cpu us" "daemon" "session" "" "nginx/s" "median" "cpu us"
for u in $user_counts; do
  round nimbald "$u" 1 > /dev/null
  round nginx "$u" 1 > /dev/null
  ds=() ns=()
  for _ in $(seq "$rounds"); do
    ds+=("$(round nimbald "$u" "$seconds")")
    ns+=("$(round nginx "$u" "$seconds")")
  done
  printf '%5s | %8s %8s %8s %8s | %8s %8s %8s | %9s %8s %8s\n' "$u" "$(col 1 "${ds[@]}")" \
    "$(col 2 "${ds[@]}")" "$(col 3 "${ds[@]}")" "$(col 4 "${ds[@]}")" "$(col 5 "${ds[@]}")" \
    "$(col 6 "${ds[@]}")" "" "$(col 1 "${ns[@]}")" "$(col 2 "${ns[@]}")" "$(col 4 "${ns[@]}")"
done
echo "goals: CPU per page <= 100 us, the daemon's <= 30 us; pages/s growing with users up to" \
  "$cores cores; median <= 1 ms at 16 users"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
