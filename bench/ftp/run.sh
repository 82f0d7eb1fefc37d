#!/bin/bash
# End-to-end transfers against a local vsftpd and pyftpdlib: ours (TvoFtp through
# voftp_ftp_transfer_driver, at the default BatchSize 8192 and at 65536), curl and lftp,
# taking turns run by run so that all see the same load, in an order that changes from run
# to run so that each tool follows each other one equally often. Plain, explicit TLS 1.2 and
# TLS 1.3; a download to a discarding stream, a download to a file, an upload; and per
# server 1,000 files of 4 KiB up then down in one plain session.
#
# Every figure is the median of the runs of the wall time of the whole client process
# (start, login, transfer, logout) for every tool alike; the ratio is ours ÷ the better of
# curl and lftp (below 1: ours is faster). Memory is each tool's peak resident size
# (maxrss of its own process, the largest of its runs). Over TLS every tool verifies the
# server's certificate against the script's own (a tool that skips the check may load the
# whole system bundle all the same, and its memory would not be what a user sees).
#
# Usage: bench/ftp/run.sh <build folder with -DVOFTP_BENCH=ON> [runs] [MiB]
#   runs: default 5; MiB: size of the big file, default 256.
#   Run as root (it makes a system user for vsftpd). Server folders go under
#   VOFTP_BENCH_DIR (default /dev/shm, so that the disk does not decide); downloads to a
#   file go under VOFTP_BENCH_OUT (default /var/tmp, a disk folder), removed after each run.
#   curl cannot pass pyftpdlib's TLS rows (Debian's pyftpdlib drops a protected data
#   connection whose TLS starts before the transfer command, as curl's does); the ratio
#   then takes lftp alone, and the failed runs are counted in the last column.
#   VOFTP_BENCH_ONLY=vsftpd|pyftpdlib limits the servers, VOFTP_BENCH_SECURITY="plain tls13"
#   the security modes, VOFTP_BENCH_OPS="get-null get-file put many" the rows.
#   Security modes: plain, tls12, tls13 (each tool with its own cipher order: ours offers
#   AES-128-GCM first, curl and lftp AES-256-GCM), and tls13-aes256 and tls13-aes128, TLS 1.3
#   with that one suite for every tool, so that the row compares the clients and not the
#   ciphers.
set -eu
BUILD=${1:?build folder}
RUNS=${2:-5}
MIB=${3:-256}
SERVERS=${VOFTP_BENCH_ONLY:-vsftpd pyftpdlib}
SECURITIES=${VOFTP_BENCH_SECURITY:-plain tls12 tls13 tls13-aes256}
OPS=${VOFTP_BENCH_OPS:-get-null get-file put many}
DRIVER="$BUILD/bench/voftp_ftp_transfer_driver"
[ -x "$DRIVER" ] || DRIVER=$(find "$BUILD" -name voftp_ftp_transfer_driver -type f | head -1)
[ -x "$DRIVER" ] || { echo "no voftp_ftp_transfer_driver under $BUILD" >&2; exit 1; }
. "$(dirname "$0")/../bench-common.sh"
PYTHON=$BENCH_PYTHON
USER_NAME=$BENCH_USER
PASSWORD=$BENCH_PASSWORD
SMALL_FILES=1000

bench_make_user
DIR=$(mktemp -d "${VOFTP_BENCH_DIR:-/dev/shm}/voftp-bench-XXXXXX")
OUT=$(mktemp -d "${VOFTP_BENCH_OUT:-/var/tmp}/voftp-bench-out-XXXXXX")
chmod 755 "$DIR"
PIDS=""
trap 'for p in $PIDS; do kill "$p" 2>/dev/null || true; done; rm -rf "$DIR" "$OUT"' EXIT

mkdir "$DIR/empty" "$DIR/vsftpd" "$DIR/pyftpdlib" "$DIR/small"
bench_make_certificate "$DIR"
head -c $((MIB * 1048576)) /dev/urandom > "$DIR/big.bin"
BIG_SIZE=$((MIB * 1048576))
for i in $(seq -w 1 $SMALL_FILES); do head -c 4096 /dev/urandom > "$DIR/small/f$i.bin"; done
chmod 644 "$DIR/big.bin" "$DIR"/small/*
for server in vsftpd pyftpdlib; do
  ln "$DIR/big.bin" "$DIR/$server/big.bin"
  for tool in ours curl lftp; do mkdir "$DIR/$server/many-$tool"; done
done
chown -R "$USER_NAME" "$DIR/vsftpd"

# Wide passive ranges: a thousand data connections in a row over a few dozen ports meet
# their own connections in TIME_WAIT, and a connect then waits a second for its retry.
VSFTPD_PORT=$(bench_free_port)
bench_write_vsftpd_conf "$DIR/vsftpd.conf" "$DIR/vsftpd" "$VSFTPD_PORT" 200 "$DIR/empty" "$DIR"
PYFTPD_PORT=$(bench_free_port)
bench_write_pyftpd_script "$DIR/pyftpd.py"
for server in $SERVERS; do
  case $server in
  vsftpd) /usr/sbin/vsftpd "$DIR/vsftpd.conf" & PIDS="$PIDS $!"; bench_wait_port "$VSFTPD_PORT" ;;
  pyftpdlib)
    "$PYTHON" "$DIR/pyftpd.py" "$PYFTPD_PORT" "$DIR/pyftpdlib" "$USER_NAME" "$PASSWORD" "$DIR/cert.pem" \
      "$DIR/key.pem" $((PYFTPD_PORT + 1)) $((PYFTPD_PORT + 200)) 2>"$DIR/pyftpd.log" & PIDS="$PIDS $!"
    bench_wait_port "$PYFTPD_PORT" ;;
  esac
done

# OpenSSL configurations that leave one TLS 1.3 suite for ours (curl and lftp take options).
for bits in 128 256; do
  cat > "$DIR/aes$bits.cnf" <<CNF
openssl_conf = init
[init]
ssl_conf = ssl
[ssl]
system_default = tls
[tls]
Ciphersuites = TLS_AES_${bits}_GCM_SHA$((bits == 128 ? 256 : 384))
CNF
done

# The TLS 1.3 suite a matched mode gives every tool; empty for the other modes.
matched_bits() {
  case $1 in
  tls13-aes128) echo 128 ;;
  tls13-aes256) echo 256 ;;
  esac
}

# ---- one run of one tool: sets SECONDS_TAKEN and PEAK_KIB, returns non-zero on failure ----
now_ns() { date +%s%N; }
timed() {
  local start end
  start=$(now_ns)
  if ! /usr/bin/time -f '%M' -o "$DIR/maxrss" "$@" >"$DIR/tool.out" 2>"$DIR/tool.err"; then
    return 1
  fi
  end=$(now_ns)
  SECONDS_TAKEN=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  PEAK_KIB=$(tail -1 "$DIR/maxrss")
}

curl_tls_options() {
  case $1 in
  plain) ;;
  tls12) echo "--ssl-reqd --cacert $DIR/cert.pem --tlsv1.2 --tls-max 1.2" ;;
  tls13) echo "--ssl-reqd --cacert $DIR/cert.pem --tlsv1.3" ;;
  tls13-aes*)
    local bits
    bits=$(matched_bits "$1")
    echo "--ssl-reqd --cacert $DIR/cert.pem --tlsv1.3 --tls13-ciphers TLS_AES_${bits}_GCM_SHA$((bits == 128 ? 256 : 384))"
    ;;
  esac
}
lftp_settings() {
  case $1 in
  plain) echo "set ftp:ssl-allow no;" ;;
  tls12) echo "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file $DIR/cert.pem;" \
    "set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS1.2;" ;;
  tls13) echo "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file $DIR/cert.pem;" \
    "set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS1.3;" ;;
  tls13-aes*) echo "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file $DIR/cert.pem;" \
    "set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-$(matched_bits "$1")-GCM;" ;;
  esac
}

# remove_outputs TOOL SERVER: what a run of TOOL wrote, removed after every run (failed ones
# too) so that the next run starts clean.
remove_outputs() {
  rm -f "$OUT/big-$1.bin" "$DIR/$2/up-$1.bin"
  rm -rf "$DIR/small/back" "$DIR/$2/many-$1"/*
}

# run_tool TOOL SERVER PORT SECURITY OP BATCH: one transfer; checks what arrived.
run_tool() {
  local tool=$1 server=$2 port=$3 security=$4 op=$5 batch=$6
  local url="ftp://$USER_NAME:$PASSWORD@127.0.0.1:$port"
  local target="$OUT/big-$tool.bin" remote="up-$tool.bin" ours_tls="" bits
  [ "$security" = plain ] || ours_tls="${security%%-*} $DIR/cert.pem"
  bits=$(matched_bits "$security")
  # The suite is set through OpenSSL's configuration: the library has no property for it.
  local -a prefix=()
  [ -z "$bits" ] || prefix=(env "OPENSSL_CONF=$DIR/aes$bits.cnf")
  case $tool/$op in
  ours/get-null) timed "${prefix[@]}" "$DRIVER" get 127.0.0.1 "$port" "$USER_NAME" "$PASSWORD" big.bin - "$batch" $ours_tls ;;
  ours/get-file) timed "${prefix[@]}" "$DRIVER" get 127.0.0.1 "$port" "$USER_NAME" "$PASSWORD" big.bin "$target" "$batch" $ours_tls ;;
  ours/put) timed "${prefix[@]}" "$DRIVER" put 127.0.0.1 "$port" "$USER_NAME" "$PASSWORD" "$remote" "$DIR/big.bin" "$batch" $ours_tls ;;
  ours/many) timed "${prefix[@]}" "$DRIVER" many 127.0.0.1 "$port" "$USER_NAME" "$PASSWORD" "many-ours" "$DIR/small" "$batch" $ours_tls ;;
  curl/get-null) timed curl -sS $(curl_tls_options "$security") -o /dev/null "$url/big.bin" ;;
  curl/get-file) timed curl -sS $(curl_tls_options "$security") -o "$target" "$url/big.bin" ;;
  curl/put) timed curl -sS $(curl_tls_options "$security") -T "$DIR/big.bin" "$url/$remote" ;;
  curl/many)
    mkdir -p "$DIR/small/back"
    (cd "$DIR/small" && timed curl -sS $(curl_tls_options "$security") -T "f[0001-$SMALL_FILES].bin" "$url/many-curl/" &&
      local up=$SECONDS_TAKEN up_peak=$PEAK_KIB &&
      timed curl -sS $(curl_tls_options "$security") "$url/many-curl/f[0001-$SMALL_FILES].bin" -o "back/f#1.bin" &&
      echo "$(awk -v a="$up" -v b="$SECONDS_TAKEN" 'BEGIN { print a + b }') $((up_peak > PEAK_KIB ? up_peak : PEAK_KIB))" \
        >"$DIR/many.result") || return 1
    read -r SECONDS_TAKEN PEAK_KIB <"$DIR/many.result" ;;
  lftp/*)
    local command
    case $op in
    get-null) command="get big.bin -o /dev/null" ;;
    get-file) command="get big.bin -o $target" ;;
    put) command="put $DIR/big.bin -o $remote" ;;
    many) command="cd many-lftp; lcd $DIR/small; mput f*.bin; lcd back; mget f*.bin" ; mkdir -p "$DIR/small/back" ;;
    esac
    timed lftp -c "set cmd:fail-exit yes; set net:max-retries 1; set xfer:clobber yes; $(lftp_settings "$security")
      open -u $USER_NAME,$PASSWORD -p $port 127.0.0.1; $command" ;;
  esac || return 1
  # What arrived must be whole.
  case $op in
  get-file) [ "$(stat -c %s "$target")" = "$BIG_SIZE" ] ;;
  put) [ "$(stat -c %s "$DIR/$server/$remote")" = "$BIG_SIZE" ] ;;
  many) [ "$(ls "$DIR/small/back" | wc -l)" = "$SMALL_FILES" ] ;;
  esac
}

# balanced_order RUN TOOL...: the tools in the order of row RUN of a Williams design, in
# which every tool runs right after every other one equally often over the rows (for an odd
# count over twice as many rows): whatever a run leaves behind falls on each tool alike.
balanced_order() {
  local run=$(($1 - 1)) n=$(($# - 1)) tools=("${@:2}") column low=1 high=$(($# - 2)) sequence=(0) order=()
  for ((column = 1; column < n; column++)); do
    if ((column % 2)); then sequence+=($((low++))); else sequence+=($((high--))); fi
  done
  for column in "${sequence[@]}"; do order+=("${tools[$(((column + run) % n))]}"); done
  # An odd count is balanced only with every other n rows reversed.
  if ((n % 2 && (run / n) % 2)); then
    for ((column = n - 1; column >= 0; column--)); do echo "${order[$column]}"; done
  else
    printf '%s\n' "${order[@]}"
  fi
}

printf '%-9s %-12s %-8s %6s %8s %8s %8s %6s  %s\n' server tls op batch ours_s curl_s lftp_s ratio \
  "peak MiB ours/curl/lftp (failed runs)"
for server in $SERVERS; do
  port=$VSFTPD_PORT
  [ "$server" = pyftpdlib ] && port=$PYFTPD_PORT
  for security in $SECURITIES; do
    for op in $OPS; do
      batches="8192 65536"
      if [ "$op" = many ]; then
        [ "$security" = plain ] || continue
        batches=8192
      fi
      tools="curl lftp"
      for batch in $batches; do tools="$tools ours$batch"; done
      declare -A TIMES=() PEAKS=() FAILS=()
      for run in $(seq 1 "$RUNS"); do
        for tool in $(balanced_order "$run" $tools); do
          name=${tool%%[0-9]*}
          batch=${tool#ours}
          [ "$name" = ours ] || batch=8192
          if run_tool "$name" "$server" "$port" "$security" "$op" "$batch"; then
            TIMES[$tool]="${TIMES[$tool]:-} $SECONDS_TAKEN"
            [ "${PEAKS[$tool]:-0}" -ge "$PEAK_KIB" ] || PEAKS[$tool]=$PEAK_KIB
          else
            FAILS[$tool]=$((${FAILS[$tool]:-0} + 1))
            echo "  $tool $server $security $op failed: $(tail -c 300 "$DIR/tool.err" | tr '\n' ' ')" >&2
          fi
          # Freeing a 1 GiB file is done here, not in the next tool's time.
          remove_outputs "$name" "$server"
        done
      done
      curl_s=$(echo ${TIMES[curl]:-} | tr ' ' '\n' | bench_median)
      lftp_s=$(echo ${TIMES[lftp]:-} | tr ' ' '\n' | bench_median)
      for batch in $batches; do
        ours_s=$(echo ${TIMES[ours$batch]:-} | tr ' ' '\n' | bench_median)
        ratio=$(awk -v o="$ours_s" -v c="$curl_s" -v l="$lftp_s" 'BEGIN {
          b = (c == "nan") ? l : (l == "nan" || c + 0 < l + 0) ? c : l
          if (o == "nan" || b == "nan") print "nan"; else printf "%.2f", o / b }')
        mib() { awk -v k="${1:-0}" 'BEGIN { printf "%.1f", k / 1024 }'; }
        printf '%-9s %-12s %-8s %6s %8s %8s %8s %6s  %s/%s/%s (%s/%s/%s)\n' "$server" "$security" "$op" "$batch" \
          "$ours_s" "$curl_s" "$lftp_s" "$ratio" "$(mib "${PEAKS[ours$batch]:-}")" "$(mib "${PEAKS[curl]:-}")" \
          "$(mib "${PEAKS[lftp]:-}")" "${FAILS[ours$batch]:-0}" "${FAILS[curl]:-0}" "${FAILS[lftp]:-0}"
      done
      unset TIMES PEAKS FAILS
    done
  done
done
echo "($RUNS runs per figure, medians of the whole client process's wall time; big file $MIB MiB;" \
  "$SMALL_FILES small files of 4 KiB)"
