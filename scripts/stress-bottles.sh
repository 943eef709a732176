#!/bin/bash
# Makes many bottles at once through the build tree's daemon and reports every creation
# that failed: a check of bottle creation under load, not part of the tests or of CI (it
# takes a while and needs ~1.4 GB of free disk per bottle being made).
#
# The bottles come in pairs, one pair per fresh home, each home with its own private session
# bus and its own daemon: the first bottle of a pair is the first of its home (Wine makes
# the prefix, which becomes the runner's template), the second is asked for at the same
# time and is copied from that template. Each bottle is checked (a win64 registry, the
# system DLLs, the configuration) and removed at once.
#   stress-bottles.sh [bottles (40)] [at a time (8)]
# Environment: KWB_BUILD_DIR (default ./build), KWB_STRESS_DIR (where the homes go,
# default a new folder under /tmp). For two busy cores, run it under "taskset -c 0,1"
# beside other work. Exits 1 when a creation failed; the failed homes are kept, with the
# daemon's log, and their paths printed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KWB_BUILD_DIR:-$root/build}
total=${1:-40}
parallel=${2:-8}
config="$build/dbus/session.conf"
[ -f "$config" ] && [ -x "$build/src/daemon/kavlin-wine-launcher" ] ||
  { echo "stress-bottles.sh: build the tree first (no daemon or bus configuration in $build)" >&2; exit 2; }
work=${KWB_STRESS_DIR:-$(mktemp -d /tmp/kwb-stress.XXXXXX)}
mkdir -p "$work"
export WINEDLLOVERRIDES="mscoree,mshtml="

# One home: a private bus with the daemon activated on it, both bottles asked for at once.
# Writes one line per bottle to <home>/results: "<name> ok <seconds>" or "<name> FAILED
# <seconds> <why>".
home_run() {
  local home=$1 first=$2 second=$3
  rm -rf "$home"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_RUNTIME_DIR=$home/runtime DBUS_SESSION_BUS_ADDRESS= \
    dbus-run-session --config-file="$config" -- bash -c '
      create() {
        local name=$1 start=$SECONDS reply prefix why=
        reply=$(dbus-send --session --print-reply=literal --reply-timeout=1800000 \
          --dest=com.kavlin.KavlinWineLauncher /com/kavlin/Manager/Bottles \
          com.kavlin.Manager.Bottles.createBottles string:"$name" string:"" 2>&1)
        prefix=$HOME/.local/share/kavlin-wine-bottles/$name
        if ! printf "%s" "$reply" | grep -q "\"ok\":true"; then
          why="the daemon answered: $(printf "%s" "$reply" | tr -s " \n" " ")"
        elif ! head -c 300 "$prefix/system.reg" 2>/dev/null | grep -q "^#arch=win64"; then
          why="no win64 registry in $prefix"
        elif [ ! -s "$prefix/user.reg" ] || [ ! -s "$prefix/drive_c/windows/system32/kernel32.dll" ] ||
          [ ! -s "$prefix/bottle.yml" ]; then
          why="an incomplete prefix: $(ls "$prefix" 2>&1 | tr "\n" " ")"
        fi
        if [ -z "$why" ]; then
          echo "$name ok $((SECONDS - start))" >>"$HOME/results"
          WINEPREFIX=$prefix timeout 60 wineserver -k 2>/dev/null
          rm -rf "$prefix"
        else
          echo "$name FAILED $((SECONDS - start)) $why" >>"$HOME/results"
        fi
      }
      create "$0" & create "$1" & wait
      # The daemon and its Wine servers go with the bus; the prefix template with the home.
    ' "$first" "$second" >"$home/daemon.log" 2>&1
  for prefix in "$home"/.cache/kavlin-wine-launcher/templates/*/; do
    [ -f "$prefix/system.reg" ] && WINEPREFIX=$prefix timeout 60 wineserver -k 2>/dev/null
  done
  if ! grep -q FAILED "$home/results" 2>/dev/null && [ "$(wc -l <"$home/results" 2>/dev/null)" = 2 ]; then
    rm -rf "$home/.cache" "$home/.local"
  fi
}

start=$SECONDS
homes=$(( (total + 1) / 2 ))
running=0
for i in $(seq 1 "$homes"); do
  home_run "$work/home-$i" "first-$i" "second-$i" &
  running=$((running + 2))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 2))
  fi
done
wait

failed=0
made=0
for i in $(seq 1 "$homes"); do
  results="$work/home-$i/results"
  count=$(grep -c . "$results" 2>/dev/null)
  ok=$(grep -c " ok " "$results" 2>/dev/null)
  made=$((made + ${ok:-0}))
  if grep -q FAILED "$results" 2>/dev/null || [ "${count:-0}" != 2 ]; then
    failed=$((failed + 1))
    echo "---- home-$i ($work/home-$i):"
    cat "$results" 2>/dev/null
    grep -i "fail\|cannot\|wine:" "$work/home-$i/daemon.log" | tail -n 20
  fi
done
seconds=$(awk '{ if ($2 == "ok") { s += $3; n++ } } END { if (n) printf "%d", s / n; else print 0 }' "$work"/home-*/results 2>/dev/null)
echo "stress-bottles.sh: $made of $((homes * 2)) bottles made and checked, $failed home(s) with a failure," \
  "$((SECONDS - start)) s in all, $seconds s per creation on average ($parallel at a time)"
# A creation whose first attempt failed and whose second one worked did not fail, but it
# tells how often Wine's own start failed.
retried=$(cat "$work"/home-*/daemon.log 2>/dev/null | grep -c "trying once more in a clean folder")
echo "stress-bottles.sh: $retried creation(s) needed their second attempt"
if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
  exit 0
fi
echo "stress-bottles.sh: the homes with a failure are kept in $work"
exit 1
