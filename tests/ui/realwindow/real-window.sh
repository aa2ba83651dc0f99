#!/usr/bin/env bash
# The desktop program in a real X server (Xvfb), driven as a user would with xdotool:
#   start on temporary folders and wait for the main window "Brisklyn" (after the splash),
#   answer the first-start question, save a picture of the screen,
#   start a second copy: it must end at once and leave one main window,
#   press the global hot key Ctrl+Alt+M while another window has the focus: the main window
#   must come to the front with the focus (the key grab works),
#   select the row of the task made by make-task and ask to run it (Alt+U), answered No,
#   click the status bar's link where no browser can open it: a message names the address,
#   send SIGTERM: the program must end with 0 after saving its data files,
#   on a new installation the create-task dialog opens: click a type, then through the
#   wizard's welcome and name pages, save pictures of them, cancel,
#   start it again with the web host pointed at a loopback notice service: the notice must
#   pop up in the bottom-right corner of the screen,
#   end the X server: the program must end (Qt exits) and save as well.
# Usage: real-window.sh BRISKLYN BRISKLYN-SCREEN-GRAB BRISKLYN-BENCH NOTICE-SERVER
# Pictures go to $BRISKLYN_UI_SCREENSHOTS when it names a folder. Later states of the program
# add their steps below the hot-key step.
set -euo pipefail
program=$1
grab=$2
bench=$3
notice_server=$4

for tool in Xvfb xdotool xmessage xwininfo; do
    command -v "$tool" >/dev/null || { echo "real-window: $tool is missing (scripts/packages.sh)"; exit 1; }
done

work=$(mktemp -d /tmp/brisklyn-real-window.XXXXXX)
pids=()
fail() { echo "real-window: $*"; [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; exit 1; }
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# A picture of the screen: always of the main window (taking one costs a second), of the
# other states when pictures are asked for.
shots=${BRISKLYN_UI_SCREENSHOTS:-$work/shots}
mkdir -p "$shots"
screen() { "$grab" "$shots/real-window-$1.png" 2>/dev/null || fail "no picture of the screen ($1)"; }
screen_if_asked() { [ -z "${BRISKLYN_UI_SCREENSHOTS:-}" ] || screen "$1"; }

start_x_server

# The program's folders, all below the work folder.
mkdir -p "$work/docs" "$work/shared" "$work/config" "$work/xdg-runtime"
chmod 700 "$work/xdg-runtime"
export XDG_DOCUMENTS_DIR=$work/docs BRISKLYN_SHARED_DIR=$work/shared XDG_CONFIG_HOME=$work/config
export BRISKLYN_RUNTIME_DIR=$work/runtime XDG_RUNTIME_DIR=$work/xdg-runtime
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# Leaks are the offscreen tests' business; the X libraries keep caches until the end.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
data=$work/docs/Quennex/MySQL/Pellarim
printf 'CREATE DATABASE shop;\n' >"$work/shop.sql"
# A task made as a user would, under the data-file password of the program's configuration.
password=$(sed -n 's/^[[:space:]]*DataFilePassword[[:space:]]*=[[:space:]]*//p' "$(dirname "$program")/brisklyn.conf")
BRISKLYN_DATA_PASSWORD=${BRISKLYN_DATA_PASSWORD:-$password} "$bench" make-task --data-folder "$data" --type 3 --dest-host 127.0.0.1 --dest-port 3306 \
    --dest-user root --source-file "$work/shop.sql" --name nightly >/dev/null ||
    fail "make-task failed"

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

focus_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# The middle of a window, "x y".
middle_of() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
# The question (the "Brisklyn" window besides the main window $1) sits over the main window's
# middle, give or take a few pixels.
question_over_main() {
    local question qx qy mx my
    question=$(brisklyn_windows | awk -v main="$1" '$1 != main && !found { print $1; found = 1 }')
    [ -n "$question" ] || return 1
    read -r qx qy <<<"$(middle_of "$question")"
    read -r mx my <<<"$(middle_of "$1")"
    [ $((qx - mx)) -le 40 ] && [ $((mx - qx)) -le 40 ] && [ $((qy - my)) -le 40 ] && [ $((my - qy)) -le 40 ] ||
        { echo "question at $qx,$qy, main window's middle at $mx,$my"; return 1; }
}

# The "Brisklyn" window besides the main window (a question or a message) has the focus: a key
# sent now goes to it.
question_focused() {
    local question
    question=$(brisklyn_windows | awk -v main="$main" '$1 != main && !found { print $1; found = 1 }')
    [ -n "$question" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$question" ]
}

wait_for 120 has_main_window || fail "no main window"
main=$(main_window)
# The first-start question comes right after the window, over its middle.
wait_for 60 windows_at_least 2 || fail "no first-start question"
wait_for 60 question_over_main "$main" >/dev/null ||
    fail "the first-start question is not over the main window: $(question_over_main "$main")"
screen main-window
wait_for 60 question_focused || fail "the first-start question has no focus"
xdotool key Escape
wait_for 60 windows_exactly 1 || fail "the first-start question stays"

# A second copy ends at once and shows nothing of its own.
timeout 30 "$program" >"$work/second.log" 2>&1 || fail "the second copy ended with $?: $(cat "$work/second.log")"
[ "$(window_count)" -eq 1 ] || fail "a second main window"

# The hot key brings the window back over another program that has the focus.
xmessage -geometry +40+40 "another program" &
other_pid=$!
pids+=("$other_pid")
wait_for 60 xdotool search --onlyvisible --class xmessage >/dev/null || fail "no other window"
other=$(xdotool search --onlyvisible --class xmessage | head -n1)
xdotool windowraise "$other" windowfocus "$other"
wait_for 60 focus_is "$other" || fail "the other window has no focus"
focused_main() { [ "$(xdotool getwindowfocus)" = "$main" ]; }
xdotool key ctrl+alt+m
wait_for 60 focused_main || fail "Ctrl+Alt+M did not bring the window back"
# xwininfo lists the root's children top-most first.
top=$(xwininfo -root -children | grep -oE '0x[0-9a-f]+ "(Brisklyn|xmessage)"' | head -n1)
[[ $top == *Brisklyn* ]] || fail "the window is not in front ($top)"
screen_if_asked hot-key
# The other program has done its part: it goes, so that no later step meets it.
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
other_gone() { ! xdotool search --onlyvisible --class xmessage >/dev/null 2>&1; }
wait_for 60 other_gone || fail "the other window stays"

# The task made by make-task has its row in the task list: a click on the row selects it, and
# the run-now key tip Alt+U asks whether to run it (a second window); Escape answers No. The
# key goes to the window that has the focus: the main window, since the hot key. On a loaded
# machine the program may take the key before the selection has enabled the command, which
# then does nothing: click and key again until the question shows (a selected row stays
# selected, and a shown question takes no further Alt+U), within a bound.
ask_to_run() {
    local end=$((SECONDS + 180))
    while [ $SECONDS -lt $end ]; do
        if focused_main; then
            xdotool mousemove --window "$main" 250 231 click 1
            xdotool key alt+u
        fi
        wait_for 10 windows_at_least 2 && return 0
    done
    return 1
}
if [ -n "${BRISKLYN_UI_SCREENSHOTS:-}" ]; then
    xdotool mousemove --window "$main" 250 231 click 1
    sleep 0.5 # only for the picture: the selection painted
    screen task-row
fi
ask_to_run || fail "no run question for the task's row"
screen_if_asked run-question
wait_for 60 question_focused || fail "the run question has no focus"
xdotool key Escape
wait_for 60 windows_exactly 1 || fail "the run question stays"

# The status bar's link, on a desktop with no browser to open it: a message names the address.
# (Only here does nothing open it; on a desktop with a browser this step would open a page.)
if ! command -v xdg-open >/dev/null && [ -z "${BROWSER:-}" ]; then
    # As with the run question: a click the program takes before it is ready is made again
    # until the message shows, within a bound.
    open_link() {
        local end=$((SECONDS + 180))
        while [ $SECONDS -lt $end ]; do
            xdotool mousemove --window "$main" 40 548 click 1
            wait_for 10 windows_at_least 2 && return 0
        done
        return 1
    }
    open_link || fail "no message when the status link cannot be opened"
    screen_if_asked link-not-opened
    wait_for 60 question_focused || fail "the message about the link has no focus"
    xdotool key Return
    wait_for 60 windows_exactly 1 || fail "the message about the link stays"
fi

# SIGTERM: the program saves its data files and ends with 0.
touch "$work/before-end"
sleep 0.05
kill -TERM "$program_pid"
rc=0
wait "$program_pid" || rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc after SIGTERM"
saved_since() {
    local file
    for file in tasks.tsk connections.dat options.dat Logs/errors.rpt; do
        [ -n "$(find "$data/$file" -newer "$1" 2>/dev/null)" ] || fail "$file was not saved"
    done
}
saved_since "$work/before-end"

# A new installation (a documents folder without data) has no tasks: the create-task dialog
# opens right after the main window, and the first-start question only once it has closed.
# Its type cards and the wizard's welcome and name pages are shown on the screen and clicked
# through with the mouse (positions in the windows' own pixels: the dialogs have fixed
# layouts); Cancel ends the wizard.
XDG_DOCUMENTS_DIR=$work/docs-new "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 120 has_main_window || fail "no main window on a new installation"
main=$(main_window)
# The visible window whose title matches $1 (the first one).
named_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }
has_named_window() { [ -n "$(named_window "$1")" ]; }
# What the screen holds, for the messages of the steps below.
windows_shown() {
    local id
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
        printf '%s "%s" %s; ' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)" \
            "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p')"
    done
}
# No question shows over the create-task dialog or the wizard: the main window is the only
# "Brisklyn" window at each of their steps.
no_question() { [ "$(window_count)" -eq 1 ] || fail "a question over $1 (shown: $(windows_shown))"; }
wait_for 60 has_named_window '^Create a New Task$' || fail "no create-task dialog on a new installation"
cards=$(named_window '^Create a New Task$')
no_question "the create-task dialog"
screen create-task
click_in() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# The wizard replaces the cards: a window of its own, 570 pixels wide, its Next button at
# (443, 460), Cancel at (524, 460). Its title tells the page; each step looks the window up by
# the title it waits for, so that no step holds on to a window that has gone meanwhile.
wizard_titled() {
    local id
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
        [ "$id" != "$cards" ] || continue
        xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -qx 'WIDTH=570' && echo "$id" && return 0
    done
    return 1
}
has_wizard() { [ -n "$(wizard_titled '.*')" ]; }
# Asked of the window itself: a search of all windows fails as a whole when any of them goes
# meanwhile, which would read as "gone".
cards_shown() { xwininfo -id "$cards" 2>/dev/null | grep -q 'Map State: IsViewable'; }
has_wizard_titled() { wizard_titled "$1" >/dev/null; }
# Waits for the wizard itself, on its welcome page: the cards go at once on Create Task, while
# the wizard may take long to build its pages on a loaded machine. A click the dialog takes
# before it is ready to is lost: the card and Create Task are clicked again while the cards
# are still shown (never once they went: the click would land on whatever lies below).
create_task() {
    local end=$((SECONDS + 180))
    while [ $SECONDS -lt $end ]; do
        if cards_shown; then
            click_in "$cards" 350 453 2>/dev/null # the "Execute SQL script" card
            click_in "$cards" 350 524 2>/dev/null # Create Task
        fi
        wait_for 15 has_wizard_titled "Create a New Task" && return 0
    done
    return 1
}
create_task || fail "the wizard does not open on its welcome page (shown: $(windows_shown))"
# The wizard on the page of title $1: its window.
wizard_at() {
    local id end=$((SECONDS + 120))
    while [ $SECONDS -lt $end ]; do
        id=$(wizard_titled "$1") && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# Next (443, 460) from the page titled $1 to the page titled $2: clicked again while the page
# stays, as a click the page takes before it is ready is lost. Each try waits long enough for
# a click that was taken to show, so that no second click turns a second page. A search that
# misses a window that is there (one of the windows went meanwhile) only makes it look again.
wizard_next() {
    local end=$((SECONDS + 180)) wizard
    while [ $SECONDS -lt $end ]; do
        has_wizard_titled "$2" && return 0
        if wizard=$(wizard_titled "$1"); then
            click_in "$wizard" 443 460 2>/dev/null || true
            wait_for 30 has_wizard_titled "$2" && return 0
        else
            sleep 0.5
        fi
    done
    return 1
}
wizard=$(wizard_at "Create a New Task") ||
    fail "the wizard does not open on its welcome page (shown: $(windows_shown))"
no_question "the wizard's welcome page"
screen wizard-welcome
wizard_next "Create a New Task" "Execute SQL script - Step 1 of 5" ||
    fail "Next did not lead to the name page (shown: $(windows_shown))"
wizard=$(wizard_at "Execute SQL script - Step 1 of 5") || fail "the wizard's page \"Execute SQL script - Step 1 of 5\" went (shown: $(windows_shown))"
no_question "the wizard's name page"
screen wizard-task-name
wizard_next "Execute SQL script - Step 1 of 5" "Execute SQL script - Step 2 of 5" ||
    fail "Next did not leave the name page (shown: $(windows_shown))"
wizard=$(wizard_at "Execute SQL script - Step 2 of 5") || fail "the wizard's page \"Execute SQL script - Step 2 of 5\" went (shown: $(windows_shown))"
no_question "the wizard's server page"
screen_if_asked wizard-source-server
# Cancel (524, 460) until the wizard's window is gone, asked of the window itself.
window_shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
cancel_wizard() {
    local end=$((SECONDS + 180))
    while [ $SECONDS -lt $end ]; do
        window_shown "$wizard" || return 0
        click_in "$wizard" 524 460 2>/dev/null || true
        wait_for 30 eval '! window_shown "$wizard"' && return 0
    done
    return 1
}
cancel_wizard || fail "Cancel did not end the wizard (shown: $(windows_shown))"
# Now the first-start question, over the middle of the main window.
wait_for 120 windows_at_least 2 || fail "no first-start question after the create-task dialog"
wait_for 60 question_over_main "$main" >/dev/null ||
    fail "the first-start question is not over the main window: $(question_over_main "$main")"
screen_if_asked first-start-question
wait_for 60 question_focused || fail "the first-start question has no focus"
xdotool key Escape
wait_for 60 windows_exactly 1 || fail "a window stays after the wizard and the question"
kill -TERM "$program_pid"
rc=0
wait "$program_pid" || rc=$?
[ "$rc" -eq 0 ] || fail "the program ended with $rc after the wizard"

# A notice of 480 x 320 from a loopback notice service pops up in the bottom-right corner
# right after the main window (the screen has no panels, so the corner is the screen's).
python3 "$notice_server" --port-file "$work/notice.port" 2>"$work/notice.log" &
pids+=($!)
wait_for 30 test -s "$work/notice.port" || fail "the notice service did not start"
mkdir -p "$XDG_CONFIG_HOME/Quennex"
printf '[Web]\nHost=http://127.0.0.1:%s\n' "$(cat "$work/notice.port")" >"$XDG_CONFIG_HOME/Quennex/Tarnwell.conf"
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
wait_for 120 has_main_window || fail "no main window at the second run"
# The first-start question is open again (it was answered with Escape); the notice is the
# other window of the notice's width.
notice_window() { brisklyn_windows | awk '$2 == 480 && !found { print $1; found = 1 }'; }
has_notice() { [ -n "$(notice_window)" ]; }
wait_for 60 has_notice || fail "no notice popup"
grep -q 'on-notices.php PRODUCT=QZ-FREE&LAST_TIME=0&KEY=&USERNAME=&EMAIL=' "$work/notice.log" ||
    fail "the notice request was not sent: $(cat "$work/notice.log")"
eval "$(xdotool getwindowgeometry --shell "$(notice_window)")"
[ "$WIDTH" -eq 480 ] && [ "$HEIGHT" -eq 320 ] || fail "the notice is ${WIDTH}x$HEIGHT, not 480x320"
[ $((X + WIDTH)) -ge 1270 ] && [ $((Y + HEIGHT)) -ge 780 ] ||
    fail "the notice is not in the bottom-right corner ($X,$Y)"
screen_if_asked notice

# The display goes away under the running program: Qt ends the process, which must not hang
# (the task host's threads stop first) and saves its files.
touch "$work/before-display-end"
sleep 0.05
kill "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
running() { kill -0 "$program_pid" 2>/dev/null; }
wait_for 90 eval '! running' || fail "the program hangs after the display went away"
wait "$program_pid" 2>/dev/null || true
saved_since "$work/before-display-end"
echo "real-window: passed"
