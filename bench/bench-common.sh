# Shared by the end-to-end benchmark scripts (sourced, POSIX sh): the system user vsftpd
# serves, free loopback ports, a self-signed certificate and a vsftpd configuration.

BENCH_USER=voftpbench
BENCH_PASSWORD=Bench-Pw1
BENCH_PYTHON=/usr/bin/python3

# Makes the bench user (as root) and sets its password.
bench_make_user() {
  id "$BENCH_USER" >/dev/null 2>&1 || useradd -M -d / -s /bin/bash "$BENCH_USER"
  echo "$BENCH_USER:$BENCH_PASSWORD" | chpasswd
}

# A loopback port free at this moment.
bench_free_port() {
  "$BENCH_PYTHON" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# A self-signed certificate for localhost and 127.0.0.1: $1/cert.pem and $1/key.pem. The
# names are in its subjectAltName, so that clients can verify it against itself.
bench_make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/key.pem" -out "$1/cert.pem" -days 1 \
    -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1
}

# Writes a vsftpd configuration to $1: the bench user's root $2, control port $3, passive
# ports $3+1 to $3+$4, an empty folder $5 for its chroot, TLS (offered, not required, with
# session reuse) with the certificate in folder $6.
bench_write_vsftpd_conf() {
  cat > "$1" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$3
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$2
pasv_min_port=$(($3 + 1))
pasv_max_port=$(($3 + $4))
max_per_ip=0
max_clients=0
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$5
pam_service_name=vsftpd
ssl_enable=YES
ssl_tlsv1=YES
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$6/cert.pem
rsa_private_key_file=$6/key.pem
CONF
}
