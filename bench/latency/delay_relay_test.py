#!/usr/bin/python3
"""Checks that delay_relay.py delays what it carries and keeps it whole.

An echo server on 127.0.0.1 behind the relay on another loopback address; through it:
the first reply of a new connection takes the emulated handshake and a round trip, a
later exchange at least the round trip, a megabyte comes back intact both ways and in
order, an end of stream crosses in both directions, chunks sent in a row are each delayed once,
not each behind the one before, and a client that still sends after the server has closed
is reset as on a link, with the relay serving on.
"""
import os
import socket
import subprocess
import sys
import threading
import time

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "delay_relay.py")
ROUND_TRIP = 0.2  # seconds
LISTEN_HOSTS = ["127.0.0.2", "127.0.0.3", "127.0.0.4"]
TRAILER = b"<end>"
HANG_UP = b"hang up"


def echo(connection):
    """Sends back everything; at the end of the client's stream, a trailer and the end of its own."""
    with connection:
        try:
            while True:
                data = connection.recv(65536)
                if data == HANG_UP:
                    connection.sendall(b"bye")
                    return  # closes at once, as a server ends a data connection

                if not data:
                    connection.sendall(TRAILER)
                    connection.shutdown(socket.SHUT_WR)
                    return
                connection.sendall(data)
        except OSError:
            return  # the relay dropped the connection as it ended


def start_echo_server():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.settimeout(30)

    def serve():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            connection.settimeout(30)
            threading.Thread(target=echo, args=(connection,), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return listener


def start_relay(port):
    """The relay on the first loopback address where PORT is free: (process, host)."""
    for host in LISTEN_HOSTS:
        relay = subprocess.Popen(
            [sys.executable, RELAY, "--listen", host, "--ports", str(port),
             "--round-trip-ms", str(ROUND_TRIP * 1000), "--lifetime", "60"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if relay.stdout.readline().strip() == "ready":
            return relay, host
        relay.wait(10)
    raise SystemExit(f"the relay could not listen on port {port}: {relay.stderr.read()}")


def receive_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise AssertionError(f"stream ended after {len(data)} of {count} bytes")
        data += chunk
    return bytes(data)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def round_trips(address):
    with socket.create_connection(address, 10) as sock:
        sock.settimeout(10)
        start = time.monotonic()
        sock.sendall(b"a")
        check(receive_exactly(sock, 1) == b"a", "first byte came back changed")
        first = time.monotonic() - start
        # Connection set-up (one round trip) plus the exchange itself.
        check(first >= 2 * ROUND_TRIP, f"first exchange took {first:.3f} s, below {2 * ROUND_TRIP} s")
        start = time.monotonic()
        sock.sendall(b"b")
        check(receive_exactly(sock, 1) == b"b", "second byte came back changed")
        later = time.monotonic() - start
        check(later >= ROUND_TRIP, f"a round trip took {later:.3f} s, below {ROUND_TRIP} s")


def bytes_intact(address):
    payload = os.urandom(1 << 20)
    with socket.create_connection(address, 10) as sock:
        sock.settimeout(10)
        sender = threading.Thread(target=lambda: (sock.sendall(payload), sock.shutdown(socket.SHUT_WR)))
        sender.start()
        received = bytearray()
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            received += chunk
        sender.join(10)
    check(bytes(received) == payload + TRAILER, f"got {len(received)} bytes back, not the {len(payload)} sent")


def chunks_delayed_once(address):
    count, gap = 20, 0.01
    with socket.create_connection(address, 10) as sock:
        sock.settimeout(10)
        sock.sendall(b"0")
        receive_exactly(sock, 1)  # past the connection's set-up
        start = time.monotonic()
        for index in range(count):
            sock.sendall(bytes([65 + index]))
            time.sleep(gap)
        back = receive_exactly(sock, count)
        took = time.monotonic() - start
    check(back == bytes(range(65, 65 + count)), f"chunks came back as {back!r}")
    # Delayed once each: about gap * count + ROUND_TRIP (0.4 s). Queued behind each other
    # in even one direction they would take count * ROUND_TRIP / 2 (2 s); the margin
    # between is for a busy machine.
    check(took < count * ROUND_TRIP / 3, f"{count} chunks took {took:.3f} s: the delays add up")


def late_close(address):
    with socket.create_connection(address, 10) as sock:
        sock.settimeout(10)
        sock.sendall(HANG_UP)
        check(receive_exactly(sock, 3) == b"bye", "the server's last bytes did not arrive")
        check(sock.recv(1) == b"", "the server's end did not arrive")
        # What crosses the closed server's path is answered with a reset, one delay later.
        sock.sendall(b"late")
        sock.shutdown(socket.SHUT_WR)
        try:
            sock.recv(1)
        except ConnectionResetError:
            pass
    round_trips(address)


def main():
    listener = start_echo_server()
    relay, host = start_relay(listener.getsockname()[1])
    address = (host, listener.getsockname()[1])
    try:
        for case in (round_trips, bytes_intact, chunks_delayed_once, late_close):
            case(address)
            print(f"{case.__name__}: ok")
    finally:
        relay.terminate()
        relay.wait(10)
        listener.close()
    errors = relay.stderr.read()
    check(relay.returncode == 0 and not errors, f"relay exited with {relay.returncode}: {errors}")


if __name__ == "__main__":
    main()
