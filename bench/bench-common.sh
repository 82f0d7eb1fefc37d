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

# ProFTPD as the test set-up unpacks it (scripts/setup.sh tests), or nothing.
BENCH_PROFTPD="$(cd "$(dirname "${BASH_SOURCE[0]:-$0}")/.." && pwd)/.deps/servers/usr/sbin/proftpd"

# Writes a ProFTPD configuration to $1 and its user files beside it: the bench user (with
# its password) chrooted into $2, control port $3, passive ports $3+1 to $3+$4, TLS offered
# (not required, with session reuse) with the certificate in folder $5.
bench_write_proftpd_conf() {
  local folder
  folder=$(dirname "$1")
  echo "$BENCH_USER:$(openssl passwd -6 "$BENCH_PASSWORD"):$(id -u "$BENCH_USER"):$(id -g "$BENCH_USER")::$2:/bin/sh" \
    > "$folder/proftpd.passwd"
  echo "$(id -gn "$BENCH_USER"):x:$(id -g "$BENCH_USER"):" > "$folder/proftpd.group"
  chmod 600 "$folder/proftpd.passwd" "$folder/proftpd.group"
  chown "$BENCH_USER" "$folder/proftpd.passwd" "$folder/proftpd.group"
  cat > "$1" <<CONF
ServerType standalone
DefaultAddress 127.0.0.1
SocketBindTight on
Port $3
UseIPv6 off
PidFile $folder/proftpd.pid
ScoreboardFile $folder/proftpd.scoreboard
SystemLog $folder/proftpd.log
TransferLog none
WtmpLog off
User $BENCH_USER
Group $(id -gn "$BENCH_USER")
AuthOrder mod_auth_file.c
AuthUserFile $folder/proftpd.passwd
AuthGroupFile $folder/proftpd.group
RequireValidShell off
UseFtpUsers off
UseReverseDNS off
DelayEngine off
MaxInstances 64
PassivePorts $(($3 + 1)) $(($3 + $4))
AllowOverwrite on
DefaultRoot ~
ModulePath $(dirname "$BENCH_PROFTPD")/../lib/proftpd
LoadModule mod_tls.c
<IfModule mod_tls.c>
TLSEngine on
TLSLog $folder/proftpd-tls.log
TLSProtocol TLSv1.2 TLSv1.3
TLSRSACertificateFile $5/cert.pem
TLSRSACertificateKeyFile $5/key.pem
TLSVerifyClient off
TLSRenegotiate none
TLSRequired off
</IfModule>
CONF
}

# A test authority and a certificate it signed for localhost and 127.0.0.1 to 127.0.0.9
# (the latency rig's relays listen on the others), so that clients can verify the server as
# they would a real one: $1/ca.pem, $1/cert.pem and $1/key.pem.
bench_make_ca_and_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/ca-key.pem" -out "$1/ca.pem" -days 1 \
    -subj "/CN=voftp bench CA" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1/key.pem" -out "$1/cert.csr" -subj /CN=localhost \
    >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost%s\nextendedKeyUsage=serverAuth\n' \
    "$(for i in 1 2 3 4 5 6 7 8 9; do printf ',IP:127.0.0.%s' $i; done)" > "$1/cert.ext"
  openssl x509 -req -in "$1/cert.csr" -CA "$1/ca.pem" -CAkey "$1/ca-key.pem" -CAcreateserial -days 1 \
    -extfile "$1/cert.ext" -out "$1/cert.pem" >/dev/null 2>&1
}

# Writes to $1 a pyftpdlib server, run as: python3 $1 PORT ROOT USER PASSWORD CERT KEY
# FIRST_PASSIVE LAST_PASSIVE. TLS is offered on the control and data connections, not
# required.
bench_write_pyftpd_script() {
  cat > "$1" <<'PY'
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer
import logging
logging.basicConfig(level=logging.WARNING)
port, root, user, password, cert, key, first_passive, last_passive = sys.argv[1:9]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
class Handler(TLS_FTPHandler):
    certfile = cert
    keyfile = key
    tls_control_required = False
    tls_data_required = False
Handler.authorizer = authorizer
Handler.passive_ports = range(int(first_passive), int(last_passive) + 1)
server = FTPServer(("127.0.0.1", int(port)), Handler)
server.serve_forever()
PY
}

# Waits (at most 10 s) until something listens on 127.0.0.1 port $1.
bench_wait_port() {
  "$BENCH_PYTHON" - "$1" <<'PY'
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close(); sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY
}

# The median of the numbers on standard input, one a line ("nan" when there are none).
bench_median() {
  awk 'NF' | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
