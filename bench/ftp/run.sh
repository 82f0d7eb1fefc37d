#!/bin/sh
# End-to-end throughput: a 1 GiB download and upload from a local vsftpd with TvoFtp
# (BatchSize 65536 and 8192) and with curl, plain and explicit TLS, in one run, with the
# peak resident memory of our client (maxrss) for each transfer.
# Usage: bench/ftp/run.sh <build folder with -DVOFTP_BENCH=ON> [runs]   (as root: makes a test user)
# With several runs (default 3) each figure is the median, ours and curl taking turns.
# The server's folder goes under $VOFTP_BENCH_DIR (default /tmp); VOFTP_BENCH_DIR=/dev/shm
# keeps the disk out of the upload figures (needs about 3 GiB of memory).
set -eu
BUILD=${1:?build folder}
RUNS=${2:-3}
DRIVER="$BUILD/bench/voftp_ftp_transfer_driver"
[ -x "$DRIVER" ] || DRIVER=$(find "$BUILD" -name voftp_ftp_transfer_driver -type f | head -1)
USER_NAME=voftpbench
PASSWORD=Bench-Pw1
id "$USER_NAME" >/dev/null 2>&1 || useradd -M -d / -s /bin/bash "$USER_NAME"
echo "$USER_NAME:$PASSWORD" | chpasswd
DIR=$(mktemp -d "${VOFTP_BENCH_DIR:-/tmp}/voftp-bench-XXXXXX")
chmod 755 "$DIR"
trap 'kill $PID 2>/dev/null || true; rm -rf "$DIR"' EXIT
mkdir "$DIR/root" "$DIR/empty"
chown "$USER_NAME" "$DIR/root"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$DIR/key.pem" -out "$DIR/cert.pem" -days 1 \
  -subj /CN=localhost >/dev/null 2>&1
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$DIR/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$PORT
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_root=$DIR/root
pasv_min_port=$((PORT + 1))
pasv_max_port=$((PORT + 16))
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$DIR/empty
pam_service_name=vsftpd
ssl_enable=YES
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$DIR/cert.pem
rsa_private_key_file=$DIR/key.pem
CONF
/usr/sbin/vsftpd "$DIR/vsftpd.conf" &
PID=$!
sleep 1
head -c 1073741824 /dev/urandom > "$DIR/root/big.bin"
chmod 644 "$DIR/root/big.bin"
URL="ftp://$USER_NAME:$PASSWORD@127.0.0.1:$PORT"

rate() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.0f", b / s / 1048576 }'; }
curl_get() { curl -s $1 -o /dev/null -w '%{size_download} %{time_total}\n' "$URL/big.bin"; }
curl_put() { curl -s $1 -T "$DIR/root/big.bin" -w '%{size_upload} %{time_total}\n' "$URL/up-curl.bin"; }
# Prints "<bytes> <seconds> <peak KiB>".
ours() {
  /usr/bin/time -f '%M' -o "$DIR/maxrss" "$DRIVER" "$1" 127.0.0.1 "$PORT" "$USER_NAME" "$PASSWORD" "$2" "$3" "$4" ${5:-} |
    tr '\n' ' '
  cat "$DIR/maxrss"
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for MODE in plain tls; do
  CURLTLS=""; OURTLS=""
  [ "$MODE" = tls ] && { CURLTLS="--ssl-reqd -k"; OURTLS=tls; }
  for BATCH in 65536 8192; do
    CG=""; CP=""; OG=""; OP=""; MG=0; MP=0
    RUN=0
    while [ "$RUN" -lt "$RUNS" ]; do
      RUN=$((RUN + 1))
      # curl next to each of our runs, so that both see the same load on the machine.
      set -- $(curl_get "$CURLTLS"); CG="$CG $(rate "$1" "$2")"
      set -- $(ours get big.bin - "$BATCH" $OURTLS); OG="$OG $(rate "$1" "$2")"; MG=$(( $3 > MG ? $3 : MG ))
      set -- $(curl_put "$CURLTLS"); CP="$CP $(rate "$1" "$2")"
      set -- $(ours put up-ours.bin "$DIR/root/big.bin" "$BATCH" $OURTLS); OP="$OP $(rate "$1" "$2")"
      MP=$(( $3 > MP ? $3 : MP ))
    done
    CG=$(echo $CG | median); CP=$(echo $CP | median); OG=$(echo $OG | median); OP=$(echo $OP | median)
    echo "$MODE batch $BATCH: download ours $OG MiB/s curl $CG MiB/s ratio $(ratio "$OG" "$CG");" \
      "upload ours $OP MiB/s curl $CP MiB/s ratio $(ratio "$OP" "$CP");" \
      "peak memory download $((MG / 1024)) MiB upload $((MP / 1024)) MiB ($RUNS runs, medians)"
  done
done
