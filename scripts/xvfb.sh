# The one way this project starts a headless X server, for the tests, the
# demo and the benches. Source it, then call
#   xvfb_start [XVFB-OPTIONS...]
# which starts a private Xvfb (screen ${SCREEN_SIZE:-1280x1024}, depth 24),
# waits until it accepts connections and exports DISPLAY; XVFB_PID is the
# server, for the caller to stop. The server picks a free display number
# itself, so several can run side by side. Returns non-zero, with Xvfb's own
# words on standard error, when it does not start.

xvfb_start() {
  local tmp n=""
  tmp=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "${SCREEN_SIZE:-1280x1024}x24" -nolisten tcp "$@" \
    3>"$tmp/display" 2>"$tmp/log" &
  XVFB_PID=$!
  # Xvfb writes the display number once it accepts connections.
  for _ in $(seq 200); do
    n=$(head -n1 "$tmp/display" 2>/dev/null)
    [[ $n =~ ^[0-9]+$ ]] && break
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then
      echo "xvfb: Xvfb did not start:" >&2
      cat "$tmp/log" >&2
      rm -rf "$tmp"
      return 1
    fi
    sleep 0.05
  done
  rm -rf "$tmp"
  if ! [[ $n =~ ^[0-9]+$ ]]; then
    echo "xvfb: Xvfb gave no display number" >&2
    kill "$XVFB_PID" 2>/dev/null
    return 1
  fi
  export DISPLAY=":$n"
}
