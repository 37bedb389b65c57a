#!/usr/bin/env bash
# Installs every Debian package in scripts/packages.txt that is missing, then
# node with npm when there is none, and the browser tests' npm packages
# (pinned in tests/browser/package-lock.json) when they are missing or older
# than the lock file.
# Safe to run again: installed packages are left alone and apt is not called.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=no
apt_install() {
  [ "$updated" = yes ] || { $sudo apt-get update -qq; updated=yes; }
  $sudo apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
while read -r pkg; do
  pkg=${pkg%%#*}
  pkg=${pkg//[[:space:]]/}
  [ -n "$pkg" ] || continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done < "$here/packages.txt"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_install "${missing[@]}"
fi

# Node's own packaging may already provide npm (it then conflicts with
# Debian's npm package), so node and npm are asked for only when absent.
if ! command -v npm >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  apt_install nodejs npm
fi

browser=$top/tests/browser
if [ -f "$browser/package-lock.json" ]; then
  stamp=$browser/node_modules/.package-lock.json
  if [ ! -f "$stamp" ] || [ "$browser/package-lock.json" -nt "$stamp" ]; then
    echo "Installing the browser tests' npm packages"
    (cd "$browser" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
