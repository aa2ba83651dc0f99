# What the real-window checks share, sourced by each once it has set `work` (its temporary
# folder) and `pids` (the processes it starts, in order) and defined `fail`: the clean-up at the
# end, the bounded wait, the X server and the program's windows as xdotool sees them.

# Ends what the script started, the X server last; what does not end on SIGTERM within a few
# seconds is killed.
cleanup() {
    local i n
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || continue
        for ((n = 0; n < 50; n++)); do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local bound=$1; shift
    local end=$((SECONDS + bound))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.1
    done
}

# The X server, on a display it picks itself. It keeps going when its last client ends (by
# default it resets then, refusing connections for a moment: the next start of the program
# would find no display).
start_x_server() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    wait_for 30 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# The visible top-level windows titled "Brisklyn", as "id width" (a window that goes meanwhile,
# such as the splash, is left out).
brisklyn_windows() {
    local id width
    for id in $(xdotool search --onlyvisible --name '^Brisklyn$' 2>/dev/null || true); do
        width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p' || true)
        [ -n "$width" ] && echo "$id $width"
    done
    return 0
}
main_window() { brisklyn_windows | awk '$2 >= 760 && !found { print $1; found = 1 }'; }
has_main_window() { [ -n "$(main_window)" ]; }
window_count() { brisklyn_windows | wc -l; }
# Conditions that wait_for tests again on every try (a "$(...)" in its arguments would be
# read once, before the first).
windows_at_least() { [ "$(window_count)" -ge "$1" ]; }
windows_exactly() { [ "$(window_count)" -eq "$1" ]; }
