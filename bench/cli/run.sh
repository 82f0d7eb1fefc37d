#!/bin/sh
# Whole programs side by side against one local vsftpd, interleaved (each round runs every
# program once in turn, so that all see the same load): voftp get/put of a large file,
# plain and explicit TLS, against curl and lftp -c get/put; voftp mirror of 1,000 files of
# 4 KiB with --parallel 1 and 4 against lftp -c mirror --parallel=1 and 4 and one curl
# process fetching the 1,000 URLs over one connection. Prints the median seconds per row,
# ratios (ours / best other: below 1 is faster) and peak resident memory (/usr/bin/time %M).
# Usage: bench/cli/run.sh <build folder> [runs] [MiB]   (as root: makes a test user)
# Defaults: 3 runs, 256 MiB. The server's folder goes under $VOFTP_BENCH_DIR (default /tmp).
set -eu
BUILD=${1:?build folder}
RUNS=${2:-3}
MIB=${3:-256}
VOFTP="$BUILD/src/cli/voftp"
# Extra voftp options for every row (to try a setting), e.g. VOFTP_OPTS="--batch-size 8192".
VOPTS=${VOFTP_OPTS:-}
[ -x "$VOFTP" ] || { echo "no $VOFTP: build the voftp_cli target first" >&2; exit 2; }
command -v lftp >/dev/null && command -v curl >/dev/null || { echo "needs curl and lftp" >&2; exit 2; }
. "$(dirname "$0")/../bench-common.sh"
USER_NAME=$BENCH_USER
PASSWORD=$BENCH_PASSWORD
bench_make_user
DIR=$(mktemp -d "${VOFTP_BENCH_DIR:-/tmp}/voftp-cli-bench-XXXXXX")
chmod 755 "$DIR"
trap 'kill $PID 2>/dev/null || true; rm -rf "$DIR"' EXIT
mkdir "$DIR/root" "$DIR/empty" "$DIR/local"
chown "$USER_NAME" "$DIR/root"
bench_make_certificate "$DIR"
PORT=$(bench_free_port)
bench_write_vsftpd_conf "$DIR/vsftpd.conf" "$DIR/root" "$PORT" 40 "$DIR/empty" "$DIR"
/usr/sbin/vsftpd "$DIR/vsftpd.conf" &
PID=$!
sleep 1
head -c $((MIB * 1048576)) /dev/urandom > "$DIR/local/big.bin"
cp "$DIR/local/big.bin" "$DIR/root/big.bin"
chmod 644 "$DIR/root/big.bin"
for d in 0 1 2 3 4 5 6 7 8 9; do
  mkdir -p "$DIR/root/tree/d$d"
  i=0
  while [ $i -lt 100 ]; do
    head -c 4096 /dev/urandom > "$DIR/root/tree/d$d/f$i"
    i=$((i + 1))
  done
done
chown -R "$USER_NAME" "$DIR/root"
HOSTPORT="127.0.0.1:$PORT"
URL="ftp://$USER_NAME:$PASSWORD@$HOSTPORT"
LFTP_OPEN="set cmd:fail-exit yes; set xfer:clobber on; set ftp:ssl-allow no; set net:max-retries 1; open -u $USER_NAME,$PASSWORD ftp://$HOSTPORT"
LFTP_TLS="set ftp:ssl-allow yes; set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate no;"
: > "$DIR/curl-mirror.cfg"
for d in 0 1 2 3 4 5 6 7 8 9; do
  i=0
  while [ $i -lt 100 ]; do
    printf 'url = "%s/tree/d%s/f%s"\noutput = "%s/m-curl/d%s/f%s"\n' "$URL" $d $i "$DIR" $d $i >> "$DIR/curl-mirror.cfg"
    i=$((i + 1))
  done
done

# Runs the rest of the line, prints "<seconds> <peak KiB>"; a failure stops the benchmark.
measure() {
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$DIR/maxrss" "$@" >/dev/null 2>"$DIR/err" || { cat "$DIR/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(tail -1 "$DIR/maxrss")"
}

# One program of a row: name and command, as "NAME|command".
row_get() {
  tls=$1
  if [ "$tls" = tls ]; then
    echo "voftp|$VOFTP --no-progress $VOPTS --tls --insecure get $URL/big.bin -o /dev/null"
    echo "curl|curl -s --ssl-reqd -k $URL/big.bin -o /dev/null"
    echo "lftp|lftp -c \"$LFTP_OPEN; $LFTP_TLS get big.bin -o /dev/null\""
  else
    echo "voftp|$VOFTP --no-progress $VOPTS get $URL/big.bin -o /dev/null"
    echo "curl|curl -s $URL/big.bin -o /dev/null"
    echo "lftp|lftp -c \"$LFTP_OPEN; get big.bin -o /dev/null\""
  fi
}
row_put() {
  tls=$1
  opts=""; copts=""; lopts=""
  [ "$tls" = tls ] && { opts="--tls --insecure"; copts="--ssl-reqd -k"; lopts="$LFTP_TLS"; }
  echo "voftp|$VOFTP --no-progress $VOPTS $opts put $DIR/local/big.bin $URL/up-voftp.bin"
  echo "curl|curl -s $copts -T $DIR/local/big.bin $URL/up-curl.bin"
  echo "lftp|lftp -c \"$LFTP_OPEN; $lopts put $DIR/local/big.bin -o up-lftp.bin\""
}
row_mirror() {
  n=$1
  echo "voftp|$VOFTP --no-progress $VOPTS mirror --parallel $n $URL/tree/ $DIR/m-voftp"
  echo "lftp|lftp -c \"$LFTP_OPEN; mirror --parallel=$n tree $DIR/m-lftp\""
  [ "$n" = 1 ] && echo "curl|curl -s --create-dirs -K $DIR/curl-mirror.cfg"
  true
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a row RUNS times interleaved; prints one line per program and the ratio.
run_row() {
  label=$1; shift
  "$@" > "$DIR/row"
  rm -f "$DIR"/times.* "$DIR"/mem.*
  run=0
  while [ $run -lt "$RUNS" ]; do
    run=$((run + 1))
    while IFS='|' read -r name command; do
      rm -rf "$DIR/m-voftp" "$DIR/m-lftp" "$DIR/m-curl"
      set -- $(measure sh -c "$command")
      echo "$1" >> "$DIR/times.$name"
      echo "$2" >> "$DIR/mem.$name"
    done < "$DIR/row"
  done
  best_other=""
  ours=""
  line="$label:"
  for name in voftp curl lftp; do
    [ -f "$DIR/times.$name" ] || continue
    t=$(cat "$DIR/times.$name" | tr '\n' ' ' | median)
    m=$(sort -n "$DIR/mem.$name" | tail -1)
    line="$line $name ${t}s $((m / 1024))MiB;"
    if [ "$name" = voftp ]; then ours=$t
    elif [ -z "$best_other" ] || awk -v a="$t" -v b="$best_other" 'BEGIN { exit !(a < b) }'; then best_other=$t; fi
  done
  echo "$line ratio voftp/best $(awk -v a="$ours" -v b="$best_other" 'BEGIN { printf "%.2f", a / b }')"
}

echo "voftp CLI benchmark: $MIB MiB file, 1000 x 4 KiB tree, $RUNS interleaved runs (medians, peak RSS)"
run_row "get $MIB MiB plain" row_get plain
run_row "put $MIB MiB plain" row_put plain
run_row "get $MIB MiB TLS" row_get tls
run_row "put $MIB MiB TLS" row_put tls
run_row "mirror 1000x4KiB parallel 1" row_mirror 1
run_row "mirror 1000x4KiB parallel 4" row_mirror 4
