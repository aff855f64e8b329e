#!/bin/sh
# Runs a test binary with its process clock moved to noon of today, when the
# local time is one at which the tests that build services around "now" skip
# themselves (a service day that crosses midnight is not what they mean).
# Usage: a_mediodia.sh <libfaketimeMT> <test binary> [arguments...]
# Exits 77 (reported as skipped) by day: those tests have already run as they are.
set -eu
lib=$1
shift
seg=$(( $(date +%-H) * 3600 + $(date +%-M) * 60 + $(date +%-S) ))
if [ "$seg" -ge $((6 * 3600)) ] && [ "$seg" -le $((21 * 3600 + 1800)) ]; then
    echo "De día: estas pruebas ya se ejecutaron con la hora real."
    exit 77
fi
desfase=$(( 12 * 3600 - seg ))
# The monotonic clock stays real: timers and timed waits keep their length.
LD_PRELOAD=$lib FAKETIME=$(printf '%+d' "$desfase") FAKETIME_DONT_FAKE_MONOTONIC=1 exec "$@"
