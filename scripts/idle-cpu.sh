#!/usr/bin/env bash
# Measures how much processor time the editor uses while nobody touches it.
#
#   scripts/idle-cpu.sh [BUILD_DIR] [SECONDS]
#
# Starts the built editor (BUILD_DIR, default build/; use a Release build) with its window
# shown, under a virtual X server when there is no display, with a fresh home folder, twice:
#   idle  no synthesizer, nothing changing
#   demo  the simulated synthesizer plugged in and the display copy on (--demo)
# and, for comparison, a window of the same size with nothing in it (tools/bareWindow.cpp):
#   floor what the window system and the framework cost on this machine by themselves
# Each run waits for the start-up to settle, then reads the process's CPU time (user +
# system, from /proc/PID/stat) at the start and at the end of the window (20 s by default)
# and prints it as a share of one core. CPU time, not wall time, so other work on the
# machine changes the figures little; the load average is printed beside them.
# Beside it: the thread wake-ups per second (voluntary context switches of all the
# process's threads), which is what idle CPU time is mostly made of in a virtual machine
# and which does not depend on how busy the machine is.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-20}"
settle=5
app="$build/VarekEdit"
[ -x "$app" ] || { echo "no $app: build it first (cmake --build $build --target VarekEdit)" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

ticks_per_second=$(getconf CLK_TCK)

# Fields 14 and 15 of /proc/PID/stat (utime, stime) in clock ticks; the command name in
# field 2 may hold spaces, so count from the closing parenthesis.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat")
    stat=${stat##*) }
    set -- $stat
    echo $(( ${12} + ${13} ))
}

# Voluntary context switches of all threads of a process.
wakeups() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'
}

measure() {
    local name="$1"; shift
    local program="$1"; shift
    local home
    home=$(mktemp -d)
    HOME="$home" "$program" "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "$settle"
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "$name: the editor ended during start-up" >&2
        rm -rf "$home"
        return 1
    fi
    local before after woken_before woken_after
    before=$(cpu_ticks "$pid")
    woken_before=$(wakeups "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    woken_after=$(wakeups "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$home"
    local used=$(( after - before ))
    local woken=$(( woken_after - woken_before ))
    local share
    share=$(awk -v t="$used" -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.3f", 100.0 * t / hz / s }')
    local excess=""
    if [ "$name" != floor ] && [ -n "$floor_share" ]; then
        excess=$(awk -v a="$share" -v f="$floor_share" 'BEGIN { printf "  = floor %+.2f %%", a - f }')
    fi
    [ "$name" = floor ] && floor_share="$share"
    awk -v n="$name" -v t="$used" -v p="$share" -v s="$seconds" -v w="$woken" -v x="$excess" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
        'BEGIN { printf "%-5s %4d ticks in %d s = %5.2f %% of a core%s, %6.0f wake-ups/s   (load average %s)\n", n, t, s, p, x, w / s, load }'
}

# The floor first: the editor's figures are read as what they cost above it, in the same run.
floor_share=""
[ -x "$build/bareWindow" ] && measure floor "$build/bareWindow"
measure idle "$app"
measure demo "$app" --demo
