#!/usr/bin/env bash
# Installs what the desktop client needs (scripts/setup.sh client: no server, no service),
# builds the client alone, and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh client
cmake --preset client >/dev/null
cmake --build build-client -j "$(nproc)" --target voftp-client
client=build-client/src/app/voftp-client
# ./run.sh --no-demo opens the window alone; ./run.sh ftp://user@host/ (or any other
# argument of voftp-client) opens it with those fields filled.
if [ "$#" -gt 0 ]; then
  [ "$1" = "--no-demo" ] && shift
  exec "$client" "$@"
fi
# Without arguments: a local demo server (explicit TLS, sample files, a one-time password)
# that stops when the window closes. Its login reaches the client through the environment,
# never the command line, which every user of the machine can read.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
coproc DEMO { exec "$python" scripts/demo-server.py; }
demo_pid=$DEMO_PID
trap 'kill "$demo_pid" 2>/dev/null || true' EXIT
ready=false
while IFS= read -r -t 30 line <&"${DEMO[0]}"; do
  case "$line" in
    READY) ready=true; break ;;
    VOFTP_HOST=*|VOFTP_PORT=*|VOFTP_USER=*|VOFTP_PASSWORD=*|VOFTP_TLS=*|VOFTP_TRUSTED_CERTIFICATE=*)
      export "${line?}" ;;
  esac
done
if $ready; then
  echo "Demo server on ftp://$VOFTP_USER@$VOFTP_HOST:$VOFTP_PORT/ (explicit TLS); click Login."
else
  unset VOFTP_HOST VOFTP_PORT VOFTP_USER VOFTP_PASSWORD VOFTP_TLS VOFTP_TRUSTED_CERTIFICATE
  echo "The demo server did not start; the window opens alone (./run.sh --no-demo skips the demo)."
fi
"$client"
