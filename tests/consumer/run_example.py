"""Serves a folder with pyftpdlib on a loopback port of its own choosing, runs the example
program against it and checks that it listed and downloaded the file intact."""
import os
import subprocess
import sys
import tempfile
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main(example):
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as work:
        content = os.urandom(300000)
        with open(os.path.join(root, "sample.bin"), "wb") as f:
            f.write(content)
        authorizer = DummyAuthorizer()
        authorizer.add_user("demo", "example-pass", root, perm="elr")
        handler = FTPHandler
        handler.authorizer = authorizer
        server = FTPServer(("127.0.0.1", 0), handler)
        port = server.socket.getsockname()[1]
        thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
        thread.start()
        try:
            result = subprocess.run([example, "127.0.0.1", str(port), "demo", "example-pass", "sample.bin"],
                                    cwd=work, capture_output=True, text=True, timeout=60)
        finally:
            server.close_all()
        if result.returncode != 0:
            sys.exit(f"the example failed ({result.returncode}): {result.stderr}")
        if "sample.bin" not in result.stdout.split():
            sys.exit(f"the example did not list sample.bin: {result.stdout}")
        with open(os.path.join(work, "sample.bin"), "rb") as f:
            if f.read() != content:
                sys.exit("the downloaded file differs from the served one")
    print("example ok")


if __name__ == "__main__":
    main(sys.argv[1])
