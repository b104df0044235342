# Shared by the end-to-end tests, scripts/demo and bench/: a private X server,
# the stand-in dictionary service, an xterm showing known text, dragdict, and
# helpers that drive the pointer the way a user would.
#
# Needs: BIN_DIR (the build folder holding app/dragdict and
# tools/dictstub/dictstub) and WORK (a folder for logs and screenshots).

set -euo pipefail

: "${BIN_DIR:?BIN_DIR must name the build folder}"
: "${WORK:?WORK must name a folder for logs}"
mkdir -p "$WORK"

E2E_PIDS=()
e2e_cleanup() {
  local pid alive
  for pid in "${E2E_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  # What does not end within 3 s (a stopped process, say) is killed; only our
  # own processes are waited for, never whatever else the shell started.
  for _ in $(seq 30); do
    alive=0
    for pid in "${E2E_PIDS[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${E2E_PIDS[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  [ ${#E2E_PIDS[@]} -eq 0 ] || wait "${E2E_PIDS[@]}" 2>/dev/null || true
  E2E_PIDS=()
}
trap e2e_cleanup EXIT

die() {
  echo "FAIL: $*" >&2
  exit 1
}

log() {
  echo "[$(date +%H:%M:%S.%3N)] $*"
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local timeout=$1
  shift
  local deadline=$(($(date +%s%N) + timeout * 1000000000))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"

start_xvfb() {
  xvfb_start || die "Xvfb did not start"
  E2E_PIDS+=($XVFB_PID)
  log "Xvfb on $DISPLAY"
}

# Starts openbox, a window manager without a compositor, and waits until it
# manages the screen.
start_openbox() {
  openbox --config-file /etc/xdg/openbox/rc.xml >"$WORK/openbox.log" 2>&1 &
  E2E_PIDS+=($!)
  wait_for 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" \
    || die "openbox did not start: $(cat "$WORK/openbox.log")"
  log "openbox running"
}

# The window the window manager has made active.
active_window() {
  xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}'
}

# Starts the stand-in service; sets STUB_URL and STUB_LOG. Extra arguments go
# to dictstub (e.g. --mode slow --delay 2000).
start_stub() {
  STUB_LOG="$WORK/stub-requests.log"
  : >"$STUB_LOG"
  local out="$WORK/stub.out"
  "$BIN_DIR/tools/dictstub/dictstub" --port 0 --log "$STUB_LOG" "$@" >"$out" 2>&1 &
  E2E_PIDS+=($!)
  wait_for 10 grep -q 'listening on' "$out" || die "dictstub did not start: $(cat "$out")"
  STUB_URL="http://$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$out" | head -1)"
  export STUB_URL STUB_LOG
  log "stand-in service at $STUB_URL"
}

# Starts an xterm at +260+240 showing the lines given as arguments, each on a
# row of its own, and waits until it is mapped. On the default screen its
# first rows are clear of the indicator, which shows in the middle.
# XTERM_GEOMETRY (COLSxROWS+X+Y) places it elsewhere; with XTERM_INPUT set,
# what is typed into it ends up in that file, line by line. XTERM_ARGS, an
# array, adds options of xterm's own. Sets XTERM_WIN, CELL_W, CELL_H, TEXT_X,
# TEXT_Y (the top left of the text area in screen pixels).
start_xterm() {
  local script=""
  local line geometry=${XTERM_GEOMETRY:-60x12+260+240}
  local cols=${geometry%%x*} rows=${geometry#*x}
  rows=${rows%%[+-]*}
  # A number of its own, so a test can tell this terminal's program apart.
  XTERM_SLEEP=$((3600 + RANDOM % 10000))
  for line in "$@"; do
    script+="printf '%s\\n' '$line'; "
  done
  if [ -n "${XTERM_INPUT:-}" ]; then
    script+="exec cat >'$XTERM_INPUT'"
  else
    script+="sleep $XTERM_SLEEP"
  fi
  xterm -geometry "$geometry" -fa 'DejaVu Sans Mono' -fs 14 -bg white -fg black ${XTERM_ARGS[@]+"${XTERM_ARGS[@]}"} \
    -e sh -c "$script" >"$WORK/xterm.log" 2>&1 &
  XTERM_PID=$!
  E2E_PIDS+=($XTERM_PID)
  wait_for 10 xdotool search --onlyvisible --pid "$XTERM_PID" || die "xterm did not map"
  XTERM_WIN=$(xdotool search --onlyvisible --pid "$XTERM_PID" | head -1)
  local geo w h
  geo=$(xwininfo -id "$XTERM_WIN")
  w=$(awk '/Width:/ {print $2}' <<<"$geo")
  h=$(awk '/Height:/ {print $2}' <<<"$geo")
  # xterm's inner border is 2 pixels on each side.
  CELL_W=$(((w - 4) / cols))
  CELL_H=$(((h - 4) / rows))
  TEXT_X=$(($(awk '/Absolute upper-left X:/ {print $4}' <<<"$geo") + 2))
  TEXT_Y=$(($(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geo") + 2))
  sleep 0.3 # let the shell print its lines
}

# Starts dragdict (DRAGDICT_BIN, default the build's) pointed at the stand-in
# service, in the background with its output in the file $1; sets
# DRAGDICT_PID.
launch_dragdict() {
  local out=$1
  shift
  DRAGDICT_WORD_HOST="$STUB_URL" DRAGDICT_SENTENCE_HOST="$STUB_URL" \
    DRAGDICT_VOICE_HOST="$STUB_URL" QT_QPA_PLATFORM=xcb \
    QT_LOGGING_RULES="${QT_LOGGING_RULES:-*.debug=true;qt.*.debug=false}" \
    "${DRAGDICT_BIN:-$BIN_DIR/app/dragdict}" "$@" >"$out" 2>&1 &
  DRAGDICT_PID=$!
  E2E_PIDS+=($DRAGDICT_PID)
}

# launch_dragdict with the output in $WORK/dragdict.log, and waits until it is
# ready.
start_dragdict() {
  launch_dragdict "$WORK/dragdict.log" "$@"
  # Ready once the start-up indicator is on screen.
  wait_for 10 xdotool search --onlyvisible --pid "$DRAGDICT_PID" \
    || die "dragdict showed no window at start-up: $(cat "$WORK/dragdict.log")"
}

# Screen position of the middle of character cell (col, row) of the xterm.
cell_x() { echo $((TEXT_X + $1 * CELL_W + CELL_W / 2)); }
cell_y() { echo $((TEXT_Y + $1 * CELL_H + CELL_H / 2)); }

# Drags over `len` characters of row `row` from column `col`, the way a user
# selects a word: press, a few moves, release at the far end.
drag_select() {
  local row=$1 col=$2 len=$3
  local y x0 x1
  y=$(cell_y "$row")
  x0=$((TEXT_X + col * CELL_W + 1))
  x1=$((TEXT_X + (col + len) * CELL_W + 2))
  xdotool mousemove "$x0" "$y" mousedown 1 \
    mousemove $(((x0 + x1) / 2)) "$y" mousemove "$x1" "$y" mouseup 1
  DRAG_END_X=$x1
  DRAG_END_Y=$y
}

# The visible windows of dragdict, one "id x y w h" line each.
dragdict_windows() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$DRAGDICT_PID" 2>/dev/null); do
    local geo
    geo=$(xwininfo -id "$id")
    echo "$id $(awk '/Absolute upper-left X:/ {print $4}' <<<"$geo")" \
      "$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geo")" \
      "$(awk '/Width:/ {print $2}' <<<"$geo") $(awk '/Height:/ {print $2}' <<<"$geo")"
  done
}

# Popups are the visible dragdict windows other than the 200x200 indicator.
popup_windows() {
  dragdict_windows | awk '!($4 == 200 && $5 == 200)'
}

has_popup() { [ -n "$(popup_windows)" ]; }
no_popup() { [ -z "$(popup_windows)" ]; }
has_indicator() { [ -n "$(dragdict_windows | awk '$4 == 200 && $5 == 200')" ]; }
no_indicator() { [ -z "$(dragdict_windows | awk '$4 == 200 && $5 == 200')" ]; }

# A screenshot $1 of the whole screen taken while the indicator shows its
# creature; sets IND_X, IND_Y. dragdict is held still meanwhile, so that the
# indicator cannot go away during the picture. The indicator shows for a
# second only: when it has gone before it was found, Alt+2 twice brings it
# back, so that capture ends as it was and the picture is of the same
# animation.
indicator_shot() {
  local try hold
  for try in 1 2 3; do
    if [ "$try" -gt 1 ]; then
      wait_for 3 no_indicator || true
      xdotool key alt+2
      wait_for 3 has_indicator || true
      wait_for 3 no_indicator || true
    fi
    # Looking already when the last Alt+2 goes out: the look's own start
    # takes a while.
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/hold_indicator.py" "$DRAGDICT_PID" >"$WORK/held" &
    hold=$!
    [ "$try" -eq 1 ] || xdotool key alt+2
    wait "$hold" || continue
    read -r IND_X IND_Y <"$WORK/held"
    import -window root "$WORK/$1.png"
    kill -CONT "$DRAGDICT_PID"
    log "screenshot $WORK/$1.png"
    return 0
  done
  die "no screenshot while the indicator showed"
}

request_count() {
  grep -c "$1" "$STUB_LOG" || true
}

screenshot() {
  import -window root "$WORK/$1.png"
  log "screenshot $WORK/$1.png"
}

# Starts a zenity text view showing the lines given as arguments; sets
# WIN_X, WIN_Y (its top left).
start_gtk_text() {
  printf '%s\n' "$@" >"$WORK/text.txt"
  zenity --text-info --filename="$WORK/text.txt" --width=500 --height=300 \
    --title=dragdict-e2e-text >"$WORK/zenity.log" 2>&1 &
  GTK_PID=$!
  E2E_PIDS+=($GTK_PID)
  wait_for 10 xdotool search --onlyvisible --name '^dragdict-e2e-text$' || die "the GTK window did not map"
  sleep 0.3 # until it has drawn its text
  window_origin "$(xdotool search --onlyvisible --name '^dragdict-e2e-text$' | head -1)"
}

# Starts one of our test windows (tests/e2e/e2ewindow.cpp); sets WIN_X, WIN_Y.
start_test_window() {
  start_window "dragdict-e2e-$1" "$BIN_DIR/tests/e2e/e2ewindow" "$@"
  TEST_WINDOW_PID=$WINDOW_PID
}

# Starts one of the Tk windows (tests/e2e/tkwindow.py: text, canvas); sets
# WIN_X, WIN_Y.
start_tk_window() {
  start_window "dragdict-e2e-tk-$1" /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/tkwindow.py" "$@"
  TK_WINDOW_PID=$WINDOW_PID
}

# Starts the command in the remaining arguments and waits for its window,
# titled $1; sets WINDOW_PID, WINDOW_LOG (its output), WIN_X, WIN_Y.
start_window() {
  local title=$1
  shift
  WINDOW_LOG="$WORK/$title.log"
  "$@" >"$WINDOW_LOG" 2>&1 &
  WINDOW_PID=$!
  E2E_PIDS+=($WINDOW_PID)
  wait_for 10 xdotool search --onlyvisible --name "^$title\$" || die "the window $title did not map"
  sleep 0.3 # until it has drawn its text
  window_origin "$(xdotool search --onlyvisible --name "^$title\$" | head -1)"
}

window_origin() {
  local geo
  geo=$(xwininfo -id "$1")
  WIN_X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geo")
  WIN_Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geo")
  WIN_W=$(awk '/Width:/ {print $2}' <<<"$geo")
  WIN_H=$(awk '/Height:/ {print $2}' <<<"$geo")
  find_text
}

# Where the first line of text is in the window at WIN_X, WIN_Y: the dark
# pixels in its top part, before anything is selected. Sets LINE_X0, LINE_X1
# and LINE_Y.
find_text() {
  local w=$((WIN_W - 20 < 480 ? WIN_W - 20 : 480)) h=$((WIN_H - 8 < 60 ? WIN_H - 8 : 60))
  import -window root -crop "${w}x${h}+$((WIN_X + 10))+$((WIN_Y + 4))" "$WORK/text-area.png"
  local box tw th tx ty
  box=$(/usr/bin/convert "$WORK/text-area.png" +repage -threshold 40% -negate -trim \
    -format '%w %h %X %Y' info: 2>/dev/null)
  read -r tw th tx ty <<<"$box"
  [ "${tw:-0}" -gt 20 ] || die "no text found in the window ($box)"
  LINE_Y=$((WIN_Y + 4 + ty + 6))
  LINE_X0=$((WIN_X + 10 + tx - 2))
  LINE_X1=$((WIN_X + 10 + tx + tw + 20))
}

# Drags over that line of text.
drag_over_text() {
  xdotool mousemove "$LINE_X0" "$LINE_Y" mousedown 1 \
    mousemove $(((LINE_X0 + LINE_X1) / 2)) "$LINE_Y" mousemove "$LINE_X1" "$LINE_Y" mouseup 1
  DRAG_END_X=$LINE_X1
  DRAG_END_Y=$LINE_Y
}
