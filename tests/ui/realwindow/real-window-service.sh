#!/usr/bin/env bash
# The desktop program in a real X server (Xvfb) beside the real brisklyn-service on one data
# folder, driven as a user would with xdotool, in both orders (the service first, then the
# window; the window first, then the service, which takes the role over):
#   1. A task deleted for good, then a new task in a new session of the window: make-task makes
#      "bench A" and "bench B"; in the window "bench B" is removed and, in Deleted Tasks,
#      deleted for good; the window is closed and started again; the wizard makes an "Execute
#      SQL script" task that inserts a row, and Finish's "run it now?" is answered Yes: the row
#      is inserted once (the service ran the window's task, not another one), and run-task
#      runs it under the id the window gave it. Needs the test server
#      (BRISKLYN_TEST_*); without it this part is skipped, unless BRISKLYN_REQUIRE_DB=1.
#   2. The window started under another data-file password than the one the service and the
#      data files have: it says why it cannot read the data files (the data-file password
#      differs, naming BRISKLYN_DATA_PASSWORD and brisklyn.conf), offers no first-start wizard
#      over them and makes no task (New Task refuses), leaves the tasks to run-task when the
#      service is killed, and ends with 0 after SIGTERM without reporting failed saves, having
#      written nothing to them.
# Usage: real-window-service.sh BRISKLYN BRISKLYN-SERVICE BRISKLYN-BENCH BRISKLYN-SCREEN-GRAB
# Pictures go to $BRISKLYN_UI_SCREENSHOTS when it names a folder.
set -euo pipefail
program=$1
service=$2
bench=$3
grab=$4

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "real-window-service: $tool is missing (scripts/packages.sh)"; exit 1; }
done

# Short: the sockets of the runtime folder need short paths.
work=$(mktemp -d /tmp/brws.XXXXXX)
pids=()
fail() {
    echo "real-window-service: $*"
    for log in program service; do
        [ -f "$work/$log.log" ] && sed "s/^/  $log: /" "$work/$log.log"
    done
    exit 1
}
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
shots=${BRISKLYN_UI_SCREENSHOTS:-}
screen_if_asked() { [ -z "$shots" ] || "$grab" "$shots/real-window-service-$1.png" 2>/dev/null || true; }

start_x_server
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

wizard_shown() { xdotool search --onlyvisible --name '^Create a New Task$' >/dev/null 2>&1; }
service_runs_tasks() { grep -q 'runs the tasks' "$work/service.log"; }
# A digest of every file of the data folder (but locks and files being written), with its
# name and time: nothing the window does may change it.
data_state() { (cd "$data" && find . -type f ! -name '*.lock' ! -name '*.tmp.*' -printf '%p %T@ ' -exec sha256sum {} \; | sort); }

password=$(sed -n 's/^[[:space:]]*DataFilePassword[[:space:]]*=[[:space:]]*//p' "$(dirname "$program")/brisklyn.conf")
service_password=${BRISKLYN_DATA_PASSWORD:-$password}
other_password="not-$service_password"

# The folders of one round: $1 names it.
prepare_round() {
    round=$work/$1
    mkdir -p "$round/docs" "$round/shared" "$round/config" "$round/xdg-runtime"
    chmod 700 "$round/xdg-runtime"
    export XDG_DOCUMENTS_DIR=$round/docs BRISKLYN_SHARED_DIR=$round/shared XDG_CONFIG_HOME=$round/config
    export BRISKLYN_RUNTIME_DIR=$round/runtime XDG_RUNTIME_DIR=$round/xdg-runtime
    data=$round/docs/Quennex/MySQL/Pellarim
    : >"$work/service.log"
    : >"$work/program.log"
}
# The service and the window, each under the password given (the window's: $1).
start_service() {
    BRISKLYN_DATA_PASSWORD=$service_password "$service" --data-folder "$data" >>"$work/service.log" 2>&1 &
    service_pid=$!
    pids+=("$service_pid")
}
start_window() {
    BRISKLYN_DATA_PASSWORD=$1 "$program" >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
}
stop_window() {
    kill -TERM "$program_pid"
    local rc=0
    wait "$program_pid" || rc=$?
    [ "$rc" -eq 0 ] || fail "$order: the window ended with $rc after SIGTERM"
}
# The visible window whose title matches $1 (the last one).
named_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n1 || true; }
has_named_window() { [ -n "$(named_window "$1")" ]; }
question() { brisklyn_windows | awk -v main="$main" '$1 != main && !found { print $1; found = 1 }'; }
has_question() { [ -n "$(question)" ]; }
# Answers the question that shows with the key $1 (alt+y: Yes, Escape: No).
answer() {
    wait_for 120 has_question || fail "$order: no question to answer ($2)"
    xdotool key "$1"
    wait_for 60 eval '! has_question' || fail "$order: the question stays ($2)"
}
# Clicks at $2 $3 of the main window (made as large as the screen) until `$4` holds.
click_until() {
    local x=$1 y=$2 what=$3; shift 3
    local end=$((SECONDS + 180))
    while [ $SECONDS -lt $end ]; do
        xdotool mousemove --window "$main" "$x" "$y" click 1 2>/dev/null || true
        wait_for 10 "$@" && return 0
    done
    fail "$order: $what"
}
# The main window of the program just started, with the first-start question answered No
# (it shows at every start of these rounds: the options keep asking), made as large as the
# screen.
main_width_is() { xdotool getwindowgeometry --shell "$main" 2>/dev/null | grep -qx "WIDTH=$1"; }
open_main() {
    wait_for 120 has_main_window || fail "$order: no main window"
    main=$(main_window)
    wait_for 120 has_question || fail "$order: no first-start question"
    xdotool key Escape
    wait_for 60 eval '! has_question' || fail "$order: the first-start question stays"
    xdotool windowsize "$main" 1280 800
    wait_for 60 main_width_is 1280 || fail "$order: the main window keeps its size"
}
# Drives the wizard window from the page titled $1 with Next (or Finish) at (443, 460) to the
# page titled $2 (or, empty, until the wizard is gone).
wizard_next() {
    local from=$1 to=$2 wizard end=$((SECONDS + 180))
    while [ $SECONDS -lt $end ]; do
        [ -n "$to" ] && has_named_window "$to" && return 0
        wizard=$(named_window "$from")
        # A search may miss a window that is there when another one goes meanwhile: look again.
        # Finish: the wizard is gone once no search finds it for a few seconds.
        if [ -z "$wizard" ]; then
            [ -z "$to" ] && ! wait_for 3 has_named_window "$from" && return 0
            sleep 0.5
            continue
        fi
        xdotool mousemove --window "$wizard" 443 460 click 1 2>/dev/null || true
        # Long enough for a click that was taken to show: a second one would turn a page more.
        if [ -n "$to" ]; then
            wait_for 30 has_named_window "$to" && return 0
        else
            wait_for 30 eval '! has_named_window "$from"' && return 0
        fi
    done
    [ -z "$to" ] && ! has_named_window "$from" && return 0
    has_named_window "$to" || fail "$order: the wizard did not go from \"$from\" to \"$to\""
}
# Types $3 into the field at ($1, $2) of the wizard window.
wizard_type() {
    local wizard
    wizard=$(named_window "$4")
    xdotool mousemove --window "$wizard" "$1" "$2" click 1 key ctrl+a type "$3"
}
sql() {
    mariadb -h "$BRISKLYN_TEST_HOST" -P "$BRISKLYN_TEST_PORT" -u "$BRISKLYN_TEST_USER" \
        -p"$BRISKLYN_TEST_PASSWORD" -N -e "$1"
}

if [ -z "${BRISKLYN_TEST_HOST:-}" ]; then
    [ "${BRISKLYN_REQUIRE_DB:-}" != 1 ] || fail "no test server (BRISKLYN_TEST_HOST)"
    echo "real-window-service: no test server: the delete-for-good part is skipped"
else
    sql "DROP DATABASE IF EXISTS t_RealWindowService; CREATE DATABASE t_RealWindowService;
         CREATE TABLE t_RealWindowService.marks (who VARCHAR(40))" || fail "the test server does not answer"
    for order in service-first window-first; do
        prepare_round "d-$order"
        printf "INSERT INTO t_RealWindowService.marks VALUES ('%s');\n" "bench A" >"$round/a.sql"
        printf "INSERT INTO t_RealWindowService.marks VALUES ('%s');\n" "bench B" >"$round/b.sql"
        sql "DELETE FROM t_RealWindowService.marks"
        [ "$order" = window-first ] || { start_service; wait_for 60 service_runs_tasks || fail "$order: the service does not run the tasks"; }
        for name in A B; do
            lower=$(echo "$name" | tr AB ab)
            BRISKLYN_DATA_PASSWORD=$service_password BRISKLYN_DEST_PASSWORD=$BRISKLYN_TEST_PASSWORD \
                "$bench" make-task --data-folder "$data" --type 3 --dest-host "$BRISKLYN_TEST_HOST" \
                --dest-port "$BRISKLYN_TEST_PORT" --dest-user "$BRISKLYN_TEST_USER" \
                --source-file "$round/$lower.sql" --name "bench $name" >/dev/null || fail "$order: make-task failed"
        done
        start_window "$service_password"
        open_main
        if [ "$order" = window-first ]; then
            start_service
            wait_for 60 service_runs_tasks || fail "$order: the service did not take the role over"
        fi
        # "bench B", the second row: Remove (Alt+D), Yes.
        click_until 250 259 "Remove did not ask about \"bench B\"" eval 'xdotool key alt+d; wait_for 10 has_question'
        answer alt+y "remove"
        # Deleted Tasks, the last category (scrolled to), then the row and Permanently delete:
        # the whole way again until the question shows, as a click the window takes before it
        # is ready (the category not yet shown, the row not yet selected) is lost.
        delete_for_good() {
            xdotool mousemove --window "$main" 60 400
            for _ in $(seq 15); do xdotool click 5; done
            xdotool mousemove --window "$main" 43 495 click 1
            xdotool mousemove --window "$main" 250 231 click 1
            xdotool mousemove --window "$main" 1200 177 click 1
            wait_for 10 has_question
        }
        click_until 43 495 "Permanently delete did not ask" delete_for_good
        answer alt+y "delete for good"
        screen_if_asked "$order-deleted-for-good"
        stop_window

        # A new session of the window makes a script task and runs it at once.
        start_window "$service_password"
        open_main
        click_until 30 95 "New Task did not open the create-task dialog" has_named_window '^Create a New Task$'
        cards=$(named_window '^Create a New Task$')
        # The cards and the wizard's welcome page share their title: the wizard is the other
        # window of that title. The card and Create Task are clicked again while the cards
        # stay (a click taken before the dialog is ready is lost), never once they went.
        cards_shown() { xwininfo -id "$cards" 2>/dev/null | grep -q 'Map State: IsViewable'; }
        has_wizard() { xdotool search --onlyvisible --name '^Create a New Task$' 2>/dev/null | grep -qvx "$cards"; }
        create_task() {
            if cards_shown; then
                xdotool mousemove --window "$cards" 350 453 click 1 2>/dev/null || true # "Execute SQL script"
                xdotool mousemove --window "$cards" 350 524 click 1 2>/dev/null || true # Create Task
            fi
            wait_for 15 has_wizard
        }
        wait_for 180 create_task || fail "$order: no wizard"
        wizard_next '^Create a New Task$' 'Step 1 of 5'
        wizard_type 323 89 "new script" 'Step 1 of 5'
        wizard_next 'Step 1 of 5' 'Step 2 of 5'
        wizard_type 299 147 "$BRISKLYN_TEST_HOST" 'Step 2 of 5'
        wizard_type 503 147 "$BRISKLYN_TEST_PORT" 'Step 2 of 5'
        wizard_type 299 175 "$BRISKLYN_TEST_USER" 'Step 2 of 5'
        wizard_type 299 203 "$BRISKLYN_TEST_PASSWORD" 'Step 2 of 5'
        wizard_next 'Step 2 of 5' 'Step 3 of 5'
        wizard_type 285 250 "INSERT INTO t_RealWindowService.marks VALUES ('new script');" 'Step 3 of 5'
        wizard_next 'Step 3 of 5' 'Step 4 of 5'
        wizard_next 'Step 4 of 5' 'Step 5 of 5'
        wizard_next 'Step 5 of 5' ''
        # Finish asks whether to run the task now: Yes.
        screen_if_asked "$order-run-question"
        answer alt+y "run the new task now"
        ran() { [ "$(sql "SELECT COUNT(*) FROM t_RealWindowService.marks WHERE who = 'new script'")" = 1 ]; }
        wait_for 60 ran || fail "$order: the service did not run the window's new task: $(sql "SELECT who FROM t_RealWindowService.marks")"
        sleep 3 # a second run would show by now
        screen_if_asked "$order-run"
        [ "$(sql "SELECT GROUP_CONCAT(who) FROM t_RealWindowService.marks")" = "new script" ] ||
            fail "$order: other runs: $(sql "SELECT who FROM t_RealWindowService.marks")"
        stop_window
        # The ids 0 and 1 were given ("bench B" keeps its id after the delete for good): the
        # new task is 2 for the window and the service alike, and run-task runs it as 2.
        id=2
        BRISKLYN_DATA_PASSWORD=$service_password "$bench" run-task --data-folder "$data" --id "$id" >/dev/null ||
            fail "$order: run-task --id $id did not run \"new script\""
        [ "$(sql "SELECT COUNT(*) FROM t_RealWindowService.marks WHERE who = 'new script'")" = 2 ] ||
            fail "$order: run-task --id $id ran another task"
        kill -TERM "$service_pid"
        wait "$service_pid" || fail "$order: the service did not end cleanly"
        echo "real-window-service: delete for good, $order passed"
    done
    sql "DROP DATABASE t_RealWindowService"
fi

for order in service-first window-first; do
    prepare_round "p-$order"
    printf 'CREATE DATABASE shop;\n' >"$round/shop.sql"
    if [ "$order" = service-first ]; then
        start_service
        wait_for 60 service_runs_tasks || fail "$order: the service does not run the tasks"
        BRISKLYN_DATA_PASSWORD=$service_password "$bench" make-task --data-folder "$data" --type 3 \
            --dest-host 127.0.0.1 --dest-port 3306 --dest-user root --source-file "$round/shop.sql" \
            --name "bench A" >/dev/null || fail "$order: make-task failed"
        before=$(data_state)
        start_window "$other_password"
    else
        BRISKLYN_DATA_PASSWORD=$service_password "$bench" make-task --data-folder "$data" --type 3 \
            --dest-host 127.0.0.1 --dest-port 3306 --dest-user root --source-file "$round/shop.sql" \
            --name "bench A" >/dev/null || fail "$order: make-task failed"
        before=$(data_state)
        start_window "$other_password"
    fi

    # The start-up's one warning comes before the main window: it names the cause.
    warned() {
        grep -q 'password of this program differs' "$work/program.log" &&
            grep -q 'BRISKLYN_DATA_PASSWORD' "$work/program.log" && grep -q 'brisklyn.conf' "$work/program.log"
    }
    wait_for 60 warned || fail "$order: the warning does not say that the data-file password differs"
    ! wizard_shown || fail "$order: the first-start wizard opened over the data files"
    wait_for 60 windows_at_least 1 || fail "$order: the warning is not shown"
    screen_if_asked "$order-warning"
    dismiss_warning() {
        has_main_window && return 0
        xdotool key Return 2>/dev/null || true
        sleep 0.5
        has_main_window
    }
    wait_for 120 dismiss_warning || fail "$order: no main window"
    main=$(main_window)
    if [ "$order" = window-first ]; then
        start_service
        wait_for 60 service_runs_tasks || fail "$order: the service did not take the role over"
    fi
    screen_if_asked "$order-main-window"
    # New Task makes no task either: it says why instead of opening the wizard. A click the
    # window takes before it is ready is made again. Its message comes after whatever the
    # window queued at its start: the first-start wizard or question would be there by then.
    said_or_opened() { windows_at_least 2 || wizard_shown; }
    end=$((SECONDS + 180))
    until said_or_opened; do
        [ $SECONDS -lt $end ] || break
        xdotool mousemove --window "$main" 30 95 click 1 2>/dev/null || true
        wait_for 10 said_or_opened && break
    done
    ! wizard_shown || fail "$order: New Task opened the wizard (or the first-start wizard opened over the data files)"
    windows_at_least 2 || fail "$order: New Task did not say that the data-file password differs"
    # Options it cannot read hold no answer to the first-start question: it is not asked.
    windows_exactly 2 || fail "$order: a question besides New Task's message (the first-start question?)"
    screen_if_asked "$order-new-task"
    xdotool key Return
    wait_for 60 windows_exactly 1 || fail "$order: the message stays"

    # The service is killed while the window is open: a window that can run no task leaves
    # the tasks free, and run-task runs "bench A" (it fails to reach its server, but it runs).
    # The pause gives the window's listener, which looks several times a second, time to act.
    kill -KILL "$service_pid"
    wait "$service_pid" 2>/dev/null || true
    sleep 5
    run=$(BRISKLYN_DATA_PASSWORD=$service_password "$bench" run-task --data-folder "$data" --id 0 2>&1 || true)
    ! grep -q 'another process runs the tasks' <<<"$run" || fail "$order: run-task was refused after the service died: $run"
    grep -q 'Running\.\.\.' <<<"$run" || fail "$order: run-task did not run \"bench A\": $run"

    kill -TERM "$program_pid"
    rc=0
    wait "$program_pid" || rc=$?
    [ "$rc" -eq 0 ] || fail "$order: the window ended with $rc after SIGTERM"
    ! grep -q 'Failed to save' "$work/program.log" || fail "$order: the window reported failed saves"
    # The service and run-task wrote the task list and the logs; what the window left must be
    # what was there.
    after=$(data_state)
    diff <(echo "$before" | grep -v 'tasks.tsk\|Logs/\|History/') <(echo "$after" | grep -v 'tasks.tsk\|Logs/\|History/') >/dev/null ||
        fail "$order: the window wrote to the data files: $(diff <(echo "$before") <(echo "$after"))"
    echo "real-window-service: $order passed"
done
echo "real-window-service: passed"
