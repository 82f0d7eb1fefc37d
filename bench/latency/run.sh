#!/bin/bash
# The command line over a slow link: voftp against lftp (and curl for one file) with a
# round trip of 0, 20 and 50 ms in front of a local vsftpd, pyftpdlib and ProFTPD. The delay comes
# from delay_relay.py, one relay per round trip on its own loopback address (127.0.0.2, .3,
# ...) serving the same port numbers as the server on 127.0.0.1: its control port and its
# passive ports, so every client opens the data connection to the control host (voftp does
# by default, lftp with ftp:ignore-pasv-address, curl with --ftp-skip-pasv-ip). 0 ms is the
# server itself, no relay.
#
# Rows: mirror of 100 files of 4 KiB into an empty folder with 1 and with 4 connections
# (mirror1, mirror4), the same again into a complete copy, nothing to do (again4), and one
# 4 KiB get (get, with curl too); plain FTP and explicit TLS 1.3 with the certificate
# verified against the run's own test authority by every tool (tls13). Each row runs every
# tool once per round, in an order that turns from round to round; a figure is the median
# of the whole process's wall time over the rounds; a ratio is voftp's median over the
# other's (below 1: voftp is faster). What a run fetched is checked; a failed run is
# counted in the last column and left out of the median. curl fails every TLS get from
# pyftpdlib (Debian's pyftpdlib drops a protected data connection whose TLS starts before
# the transfer command, as curl's does), so that cell reads nan.
#
# Usage: bench/latency/run.sh <build folder> [runs]   (as root: makes a system user)
#   runs: default 3. A subset for a quick run: VOFTP_BENCH_ONLY="vsftpd pyftpdlib proftpd"
#   (ProFTPD only where scripts/setup.sh tests has unpacked it),
#   VOFTP_BENCH_SECURITY="plain tls13", VOFTP_BENCH_RTT="0 20 50" (milliseconds, at most
#   eight besides 0), VOFTP_BENCH_OPS="mirror1 mirror4 again4 get". The servers' rows run
#   side by side; VOFTP_BENCH_SIDE_BY_SIDE=no runs one server after the other (slower,
#   less disturbed). Folders go under VOFTP_BENCH_DIR (default /dev/shm). The full matrix at
#   3 runs takes about 20 minutes side by side.
set -eu
BUILD=${1:?build folder}
RUNS=${2:-3}
SERVERS=${VOFTP_BENCH_ONLY:-vsftpd pyftpdlib proftpd}
SECURITIES=${VOFTP_BENCH_SECURITY:-plain tls13}
ROUND_TRIPS=${VOFTP_BENCH_RTT:-0 20 50}
OPS=${VOFTP_BENCH_OPS:-mirror1 mirror4 again4 get}
FILES=100
PASSIVE_PORTS=50
HERE=$(cd "$(dirname "$0")" && pwd)
VOFTP="$BUILD/src/cli/voftp"
[ -x "$VOFTP" ] || { echo "no $VOFTP: build the voftp_cli target first" >&2; exit 2; }
command -v lftp >/dev/null && command -v curl >/dev/null || { echo "needs curl and lftp" >&2; exit 2; }
. "$HERE/../bench-common.sh"
if [ ! -x "$BENCH_PROFTPD" ]; then
  SERVERS=$(echo " $SERVERS " | sed 's/ proftpd / /')
  echo "no ProFTPD unpacked (scripts/setup.sh tests): its rows are left out" >&2
fi
USER_NAME=$BENCH_USER
PASSWORD=$BENCH_PASSWORD

bench_make_user
DIR=$(mktemp -d "${VOFTP_BENCH_DIR:-/dev/shm}/voftp-latency-XXXXXX")
chmod 755 "$DIR"
PIDS=""
JOBS=""
cleanup() {
  for pid in $JOBS $PIDS; do kill "$pid" 2>/dev/null || true; done
  for pid in $PIDS; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir "$DIR/empty" "$DIR/tree"
bench_make_ca_and_certificate "$DIR"
for i in $(seq -w 1 $FILES); do head -c 4096 /dev/urandom > "$DIR/tree/f$i.bin"; done
chmod 644 "$DIR"/tree/*
for server in vsftpd pyftpdlib proftpd; do
  mkdir -p "$DIR/$server/tree"
  ln "$DIR"/tree/* "$DIR/$server/tree/"
done
chown -R "$USER_NAME" "$DIR/vsftpd" "$DIR/proftpd"

VSFTPD_PORT=$(bench_free_port)
bench_write_vsftpd_conf "$DIR/vsftpd.conf" "$DIR/vsftpd" "$VSFTPD_PORT" $PASSIVE_PORTS "$DIR/empty" "$DIR"
PYFTPD_PORT=$(bench_free_port)
bench_write_pyftpd_script "$DIR/pyftpd.py"
PROFTPD_PORT=$(bench_free_port)
RELAY_PORTS=""
for server in $SERVERS; do
  case $server in
  vsftpd)
    /usr/sbin/vsftpd "$DIR/vsftpd.conf" & PIDS="$PIDS $!"
    bench_wait_port "$VSFTPD_PORT"
    RELAY_PORTS="$RELAY_PORTS,$VSFTPD_PORT-$((VSFTPD_PORT + PASSIVE_PORTS))" ;;
  pyftpdlib)
    "$BENCH_PYTHON" "$DIR/pyftpd.py" "$PYFTPD_PORT" "$DIR/pyftpdlib" "$USER_NAME" "$PASSWORD" "$DIR/cert.pem" \
      "$DIR/key.pem" $((PYFTPD_PORT + 1)) $((PYFTPD_PORT + PASSIVE_PORTS)) 2>"$DIR/pyftpd.log" & PIDS="$PIDS $!"
    bench_wait_port "$PYFTPD_PORT"
    RELAY_PORTS="$RELAY_PORTS,$PYFTPD_PORT-$((PYFTPD_PORT + PASSIVE_PORTS))" ;;
  proftpd)
    mkdir "$DIR/proftpd-etc"
    bench_write_proftpd_conf "$DIR/proftpd-etc/proftpd.conf" "$DIR/proftpd" "$PROFTPD_PORT" $PASSIVE_PORTS "$DIR"
    "$BENCH_PROFTPD" --nodaemon --config "$DIR/proftpd-etc/proftpd.conf" 2>"$DIR/proftpd.err" & PIDS="$PIDS $!"
    bench_wait_port "$PROFTPD_PORT"
    RELAY_PORTS="$RELAY_PORTS,$PROFTPD_PORT-$((PROFTPD_PORT + PASSIVE_PORTS))" ;;
  *) echo "unknown server $server" >&2; exit 2 ;;
  esac
done

# One relay per round trip other than 0, each on its own address; RTT_HOST_<ms> names it.
next_host=2
for rtt in $ROUND_TRIPS; do
  if [ "$rtt" = 0 ]; then
    declare "RTT_HOST_0=127.0.0.1"
    continue
  fi
  [ $next_host -le 9 ] || { echo "at most eight round trips besides 0" >&2; exit 2; }
  host=127.0.0.$next_host
  next_host=$((next_host + 1))
  # It would end by itself after two hours; the trap ends it with the benchmark.
  "$BENCH_PYTHON" "$HERE/delay_relay.py" --listen "$host" --ports "${RELAY_PORTS#,}" --round-trip-ms "$rtt" \
    --lifetime 7200 --log-connections >"$DIR/relay-$rtt.out" 2>"$DIR/relay-$rtt.err" & PIDS="$PIDS $!"
  for _ in $(seq 100); do grep -q ready "$DIR/relay-$rtt.out" && break; sleep 0.1; done
  grep -q ready "$DIR/relay-$rtt.out" || { cat "$DIR/relay-$rtt.err" >&2; exit 1; }
  declare "RTT_HOST_$rtt=$host"
done

# The TLS settings of each tool: explicit TLS 1.3 only, data protected, the server's
# certificate and name checked against the run's own authority.
voftp_options() { [ "$1" = plain ] || echo "--tls --tls-min 1.3 --cacert $DIR/ca.pem"; }
curl_options() { [ "$1" = plain ] || echo "--ssl-reqd --tlsv1.3 --cacert $DIR/ca.pem"; }
lftp_settings() {
  case $1 in
  plain) echo "set ftp:ssl-allow no;" ;;
  *) echo "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate yes;" \
    "set ssl:check-hostname yes; set ssl:ca-file $DIR/ca.pem; set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS1.3;" ;;
  esac
}

# data_relayed RTT PORT SINCE: whether the relay for RTT took a connection to a passive
# port of the server on control port PORT after the first SINCE lines of its log. A client
# that went to the address in a PASV reply would have bypassed the delay.
data_relayed() {
  [ "$1" = 0 ] || tail -n +$(($3 + 1)) "$DIR/relay-$1.out" |
    awk -v low=$(($2 + 1)) -v high=$(($2 + PASSIVE_PORTS)) '$1 == "accepted" && $2 >= low && $2 <= high { found = 1 } END { exit !found }'
}

# run_tool TOOL OP SECURITY HOST PORT TARGET SCRATCH: one run, sets SECONDS_TAKEN; fails
# when the tool fails or what it fetched is not all there. Its output goes to SCRATCHtool.*.
run_tool() {
  local tool=$1 op=$2 security=$3 host=$4 port=$5 target=$6 scratch=$7 parallel=1 start end
  local url="ftp://$USER_NAME:$PASSWORD@$host:$port"
  case $op in mirror4 | again4) parallel=4 ;; esac
  local command
  case $tool/$op in
  voftp/get) command="$VOFTP --no-progress $(voftp_options "$security") get $url/tree/f001.bin -o $target" ;;
  voftp/*) command="$VOFTP --no-progress $(voftp_options "$security") mirror --parallel $parallel $url/tree/ $target" ;;
  curl/get) command="curl -sS --ftp-skip-pasv-ip $(curl_options "$security") -o $target $url/tree/f001.bin" ;;
  lftp/*)
    local action="mirror --parallel=$parallel tree $target"
    [ "$op" = get ] && action="get tree/f001.bin -o $target"
    command="lftp -c 'set cmd:fail-exit yes; set net:max-retries 1; set xfer:clobber yes;
      set ftp:ignore-pasv-address yes; $(lftp_settings "$security") open -u $USER_NAME,$PASSWORD -p $port $host;
      $action'" ;;
  esac
  start=$(date +%s%N)
  sh -c "$command" >"${scratch}tool.out" 2>"${scratch}tool.err" || return 1
  end=$(date +%s%N)
  SECONDS_TAKEN=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  if [ "$op" = get ]; then
    cmp -s "$target" "$DIR/tree/f001.bin"
  else
    diff -rq "$target" "$DIR/tree" >/dev/null
  fi
}

# order ROUND TOOL...: the tools turned by ROUND places, so each runs first equally often.
order() {
  local round=$1
  shift
  local tools=("$@") i
  for ((i = 0; i < $#; i++)); do echo "${tools[$(((i + round) % $#))]}"; done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "nan" || b == "nan" || a == "-" || b == "-") print "-"; else printf "%.2f", a / b }'; }

# bench_server SERVER PORT: every row of one server, one table line each on stdout.
bench_server() {
  local server=$1 port=$2 security op rtt tools tool round target host_variable host log_lines
  local scratch="$DIR/$server-"
  for security in $SECURITIES; do
    for op in $OPS; do
      tools="voftp lftp"
      [ "$op" = get ] && tools="voftp lftp curl"
      for rtt in $ROUND_TRIPS; do
        host_variable=RTT_HOST_$rtt
        host=${!host_variable}
        declare -A TIMES=() FAILS=() MEDIANS=()
        # A run with nothing to do starts from the tool's own complete copy, made on loopback.
        if [ "$op" = again4 ]; then
          for tool in $tools; do
            rm -rf "${scratch}out-$tool"
            run_tool "$tool" mirror4 "$security" 127.0.0.1 "$port" "${scratch}out-$tool" "$scratch" ||
              echo "  $tool could not make its copy: $(tail -c 300 "${scratch}tool.err")" >&2
          done
        fi
        for round in $(seq 1 "$RUNS"); do
          for tool in $(order "$round" $tools); do
            target="${scratch}out-$tool"
            [ "$op" = again4 ] || rm -rf "$target"
            log_lines=0
            [ "$rtt" = 0 ] || log_lines=$(wc -l <"$DIR/relay-$rtt.out")
            if run_tool "$tool" "$op" "$security" "$host" "$port" "$target" "$scratch" &&
              data_relayed "$rtt" "$port" "$log_lines"; then
              TIMES[$tool]="${TIMES[$tool]:-} $SECONDS_TAKEN"
            else
              FAILS[$tool]=$((${FAILS[$tool]:-0} + 1))
              echo "  $tool $server $security $op ${rtt}ms failed: $(tail -c 300 "${scratch}tool.err" | tr '\n' ' ')" >&2
            fi
          done
        done
        for tool in voftp lftp curl; do
          MEDIANS[$tool]=-
          case " $tools " in *" $tool "*) MEDIANS[$tool]=$(echo ${TIMES[$tool]:-} | tr ' ' '\n' | bench_median) ;; esac
        done
        printf '| %-9s | %-5s | %-7s | %6s | %7s | %7s | %7s | %10s | %10s | %s/%s/%s |\n' "$server" "$security" "$op" \
          "$rtt" "${MEDIANS[voftp]}" "${MEDIANS[lftp]}" "${MEDIANS[curl]}" \
          "$(ratio "${MEDIANS[voftp]}" "${MEDIANS[lftp]}")" "$(ratio "${MEDIANS[voftp]}" "${MEDIANS[curl]}")" \
          "${FAILS[voftp]:-0}" "${FAILS[lftp]:-0}" "${FAILS[curl]:-0}"
        unset TIMES FAILS MEDIANS
      done
    done
  done
}

STARTED=$(date +%s)
echo "voftp over a delayed link: $FILES files of 4 KiB, medians of $RUNS rounds (seconds)"
printf '| %-9s | %-5s | %-7s | %6s | %7s | %7s | %7s | %10s | %10s | %s |\n' server tls op "rtt ms" voftp lftp curl \
  voftp/lftp voftp/curl "failed runs v/l/c"
printf '|%s|\n' "-----------|-------|---------|--------|---------|---------|---------|------------|------------|------------------"
# The servers side by side: over a delayed link the clients mostly wait, so two rows at a
# time keep the whole matrix near 20 minutes; each server's lines come when it is done.
for server in $SERVERS; do
  port=$VSFTPD_PORT
  [ "$server" = pyftpdlib ] && port=$PYFTPD_PORT
  [ "$server" = proftpd ] && port=$PROFTPD_PORT
  if [ "${VOFTP_BENCH_SIDE_BY_SIDE:-yes}" = yes ]; then
    bench_server "$server" "$port" >"$DIR/rows-$server" & JOBS="$JOBS $!"
  else
    bench_server "$server" "$port"
  fi
done
for job in $JOBS; do wait "$job"; done
[ -z "$JOBS" ] || for server in $SERVERS; do cat "$DIR/rows-$server"; done
echo "(took $(($(date +%s) - STARTED)) s)"
