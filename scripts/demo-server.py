#!/usr/bin/env python3
"""A local FTP server to try the desktop client on: pyftpdlib with explicit TLS (AUTH TLS)
on a free loopback port, serving a small tree of sample files with a one-time password.

The certificate is made on the first run and kept in the state folder (by default
$XDG_STATE_HOME/voftp/demo, else ~/.local/state/voftp/demo). The sample files live in a
temporary folder that goes with the server.

Once listening, the server writes its login to standard output, one NAME=value line each
(VOFTP_HOST, VOFTP_PORT, VOFTP_USER, VOFTP_PASSWORD, VOFTP_TLS and
VOFTP_TRUSTED_CERTIFICATE, the SHA-256 fingerprint of its certificate), then a line READY.
It stops on SIGTERM or SIGINT, and when its standard input closes (whoever started it is
gone).
"""
import argparse
import os
import secrets
import shutil
import signal
import sys
import tempfile
import threading

from OpenSSL import crypto
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

USER = "demo"


def default_state_folder():
    base = os.environ.get("XDG_STATE_HOME") or os.path.join(os.path.expanduser("~"), ".local", "state")
    return os.path.join(base, "voftp", "demo")


def make_certificate(cert_file, key_file):
    """A self-signed certificate for localhost and 127.0.0.1, valid for two years."""
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.set_serial_number(secrets.randbits(63))
    cert.get_subject().CN = "voftp demo server"
    cert.set_issuer(cert.get_subject())
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(2 * 365 * 24 * 3600)
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b"subjectAltName", False, b"DNS:localhost,IP:127.0.0.1"),
        crypto.X509Extension(b"extendedKeyUsage", False, b"serverAuth"),
        crypto.X509Extension(b"basicConstraints", True, b"CA:FALSE"),
    ])
    cert.sign(key, "sha256")
    # The key is the user's own: nobody else may read it, not even for a moment.
    descriptor = os.open(key_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "wb") as out:
        out.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    with open(cert_file, "wb") as out:
        out.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))


def fingerprint(cert_file):
    with open(cert_file, "rb") as data:
        cert = crypto.load_certificate(crypto.FILETYPE_PEM, data.read())
    return cert.digest("sha256").decode("ascii").replace(":", "")


def make_samples(root):
    os.makedirs(os.path.join(root, "docs"))
    os.makedirs(os.path.join(root, "photos", "2026"))
    os.makedirs(os.path.join(root, "upload-here"))
    with open(os.path.join(root, "README.txt"), "w") as out:
        out.write("Welcome to the voftp demo server.\n\n"
                  "Everything here is a sample: download it, upload your own files,\n"
                  "make and remove folders. It is all gone when the window closes.\n")
    with open(os.path.join(root, "docs", "guide.md"), "w") as out:
        out.write("# Guide\n\nDouble-click a folder to open it, Backspace to go up,\n"
                  "Enter on a file to download it, F5 to list again.\n")
    with open(os.path.join(root, "docs", "notes.txt"), "w") as out:
        out.write("Drop files from your file manager onto the list to upload them.\n")
    with open(os.path.join(root, "photos", "2026", "placeholder.txt"), "w") as out:
        out.write("No photos yet.\n")
    # Large enough to watch the progress bar and to try Abort and Resume.
    with open(os.path.join(root, "sample-20MB.bin"), "wb") as out:
        for _ in range(20):
            out.write(os.urandom(1 << 20))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--state-dir", default=default_state_folder(),
                        help="where the certificate is kept (default: %(default)s)")
    args = parser.parse_args()

    os.makedirs(args.state_dir, mode=0o700, exist_ok=True)
    cert_file = os.path.join(args.state_dir, "demo-cert.pem")
    key_file = os.path.join(args.state_dir, "demo-key.pem")
    if not (os.path.exists(cert_file) and os.path.exists(key_file)):
        make_certificate(cert_file, key_file)

    root = tempfile.mkdtemp(prefix="voftp-demo-")
    try:
        make_samples(root)
        password = secrets.token_urlsafe(12)
        authorizer = DummyAuthorizer()
        authorizer.add_user(USER, password, root, perm="elradfmwMT")

        class Handler(TLS_FTPHandler):
            certfile = cert_file
            keyfile = key_file
            tls_control_required = True
            tls_data_required = True
            permit_foreign_addresses = False
            banner = "voftp demo server ready."

        Handler.authorizer = authorizer
        server = FTPServer(("127.0.0.1", 0), Handler)
        port = server.socket.getsockname()[1]

        def stop(*_):
            server.close_all()
            shutil.rmtree(root, ignore_errors=True)
            os._exit(0)

        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)

        def watch_input():
            # Standard input closes when the starter is gone, however it ended.
            while sys.stdin.buffer.read(1024):
                pass
            stop()

        threading.Thread(target=watch_input, daemon=True).start()
        for name, value in (("VOFTP_HOST", "127.0.0.1"), ("VOFTP_PORT", port), ("VOFTP_USER", USER),
                            ("VOFTP_PASSWORD", password), ("VOFTP_TLS", "explicit"),
                            ("VOFTP_TRUSTED_CERTIFICATE", fingerprint(cert_file))):
            print(f"{name}={value}")
        print("READY", flush=True)
        server.serve_forever(handle_exit=False)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
