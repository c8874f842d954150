# A display for programs that open windows (sourced by the scripts and the
# end-to-end tests).

# True when $DISPLAY names a server that answers.
display_answers() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

# Starts a private Xvfb on the first free display number from FIRST on, exports
# DISPLAY and sets OWN_XVFB_PID. No server resets between clients (a window
# opened during a reset fails), and the socket file must exist too: programs in
# another network namespace reach the server only through it.
start_xvfb() {  # first
  local n _
  for n in $(seq "$1" $(($1 + 59))); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] && break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  OWN_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do
    [ -S "/tmp/.X11-unix/X$n" ] && xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $DISPLAY" >&2
  exit 1
}

stop_own_display() {
  if [ -n "${OWN_XVFB_PID:-}" ]; then kill "$OWN_XVFB_PID" 2>/dev/null || true; fi
}
