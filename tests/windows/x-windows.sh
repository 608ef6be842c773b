# Waiting for Windows windows on the X display, for the scripts that drive
# them with xdotool; sourced. await calls the script's own fail.

# Polls every half second until the command succeeds; fails after $1 seconds.
await() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 2; i++)); do
    "$@" && return 0
    sleep 0.5
  done
  fail "timed out waiting for: $*"
}
# The first window whose caption matches.
window() { xdotool search --name "$1" 2>/dev/null | head -1; }
shown() { [[ -n "$(window "$1")" ]]; }
gone() { [[ -z "$(window "$1")" ]]; }
