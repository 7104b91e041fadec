#!/bin/sh
# Runs a command under an X server of its own, as "xvfb-run -a -s <options>" does, without its
# race: several tests at once could pick one free display number, and a program then started on a
# server that was not its own, or on none. Xvfb takes a free display itself (-displayfd) and says
# its number once it accepts clients; the server stops when the command ends.
# Usage: xvfb_run.sh '<Xvfb options>' command [arguments]. Exit code: the command's, or 1.
options=$1
shift
numberfile=$(mktemp) || exit 1
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $options 3>"$numberfile" >/dev/null 2>&1 &
xvfb=$!
number=""
waited=0
while [ -z "$number" ] && [ "$waited" -lt 600 ] && kill -0 "$xvfb" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
    number=$(head -n 1 "$numberfile")
done
rm -f "$numberfile"
if [ -z "$number" ]; then
    echo "xvfb_run.sh: Xvfb did not start" >&2
    kill "$xvfb" 2>/dev/null
    exit 1
fi
DISPLAY=":$number" "$@"
code=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit "$code"
