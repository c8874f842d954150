# A scratch folder and one exit handler for the scripts that start programs and
# displays (sourced, after display.sh). On exit the handler
#   - kills $child_pid, the program the script is waiting on, while it is set
#     (set it to $! after starting one, clear it once the program is reaped),
#   - stops the Xvfb the script started with start_xvfb, if any,
#   - removes $work, the scratch folder, if scratch_dir made one.
child_pid=""
work=""

exit_cleanup() {
  if [ -n "$child_pid" ]; then kill "$child_pid" 2>/dev/null || true; fi
  stop_own_display
  if [ -n "$work" ]; then rm -rf "$work"; fi
}

# Installs the handler; a script that has its own EXIT trap calls exit_cleanup from it.
cleanup_on_exit() { trap exit_cleanup EXIT; }

# Makes $work and installs the handler.
scratch_dir() {
  work="$(mktemp -d)"
  cleanup_on_exit
}
