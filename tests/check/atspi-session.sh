#!/usr/bin/env bash
# Run inside an X and a D-Bus session (xvfb-run, dbus-run-session): starts the
# AT-SPI bus, then PROGRAM with accessibility on, its program folder FOLDER
# and PATH for its queue; waits SECONDS, runs COMMAND with the program's pid
# as its last argument, and ends the program. Exits with COMMAND's status.
#   atspi-session.sh PROGRAM FOLDER PATH SECONDS COMMAND...
set -u
program="$1" folder="$2" path="$3" seconds="$4"
shift 4
/usr/libexec/at-spi-bus-launcher --launch-immediately &
sleep 1
QRMT_PROGRAM_FOLDER="$folder" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$program" "$path" &
app=$!
sleep "$seconds"
status=0
"$@" "$app" || status=$?
kill -TERM "$app" 2>/dev/null || true
wait "$app" || true
exit $status
