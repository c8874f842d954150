# Sourced by the window benches.
# The process named $1 started (through any number of steps) by process $2,
# once it is there: other runs may go on beside this one.
started_by() {
  local name="$1" outer="$2" p q
  for _ in $(seq 1 400); do
    for p in $(pgrep -x "$name" || true); do
      q="$p"
      while [ -n "$q" ] && [ "$q" -gt 1 ]; do
        [ "$q" = "$outer" ] && { echo "$p"; return; }
        q="$(awk '$1 == "PPid:" { print $2 }' "/proc/$q/status" 2>/dev/null || true)"
      done
    done
    sleep 0.05
  done
  echo "$name did not start" >&2
  return 1
}
