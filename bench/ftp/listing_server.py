#!/usr/bin/env python3
"""A minimal FTP server for listing benchmarks: one client, passive mode, and a LIST (or
MLSD) that sends a generated Unix long listing of a given number of lines or bytes, an NLST
that sends that many bytes of 100-byte names, or, with --line, one line of that many bytes
without a line break for any of them. Prints its port.

Usage: listing_server.py --lines N | --bytes N | --line N
"""
import argparse
import socket
import sys


def listing_chunks(lines, size):
    line_no = 0
    sent = 0
    batch = []
    batch_bytes = 0
    while (lines is not None and line_no < lines) or (size is not None and sent < size):
        line = ("-rw-r--r--    1 1000     1000     %12d Jan 15 10:30 report %08d.dat\r\n"
                % (line_no * 37 % 99999999, line_no)).encode()
        if size is not None and sent + len(line) > size:
            line = line[: size - sent]
        batch.append(line)
        batch_bytes += len(line)
        sent += len(line)
        line_no += 1
        if batch_bytes >= 1 << 16:
            yield b"".join(batch)
            batch, batch_bytes = [], 0
    if batch:
        yield b"".join(batch)


def name_chunks(size):
    sent = 0
    name_no = 0
    while sent < size:
        batch = b"".join(b"%098d\r\n" % (name_no + i) for i in range(655))
        batch = batch[: size - sent]
        sent += len(batch)
        name_no += 655
        yield batch


def line_chunks(size):
    chunk = b"x" * (1 << 20)
    sent = 0
    while sent < size:
        piece = chunk[: size - sent]
        sent += len(piece)
        yield piece


def chunks_for(verb, args):
    if args.line is not None:
        return line_chunks(args.line)
    if verb == "NLST":
        return name_chunks(args.bytes or 0)
    return listing_chunks(args.lines, args.bytes)


def serve(control, args):
    reader = control.makefile("rb")
    control.sendall(b"220 Listing bench\r\n")
    data_listener = None
    for raw in reader:
        command = raw.decode("latin-1").strip()
        verb = command.split(" ", 1)[0].upper()
        if verb == "USER":
            control.sendall(b"331 Password\r\n")
        elif verb == "PASS":
            control.sendall(b"230 Logged in\r\n")
        elif verb == "FEAT":
            control.sendall(b"211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n")
        elif verb in ("MODE", "STRU", "TYPE", "OPTS"):
            control.sendall(b"200 OK\r\n")
        elif verb == "PASV":
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            control.sendall(("227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (port // 256, port % 256)).encode())
        elif verb in ("LIST", "NLST", "MLSD") and data_listener:
            control.sendall(b"150 Here it comes\r\n")
            data, _ = data_listener.accept()
            data_listener.close()
            data_listener = None
            try:
                for chunk in chunks_for(verb, args):
                    data.sendall(chunk)
                data.close()
                control.sendall(b"226 Done\r\n")
            except OSError:
                data.close()
                control.sendall(b"426 Connection closed; transfer aborted\r\n")
        elif verb == "ABOR":
            control.sendall(b"226 Abort done\r\n")
        elif verb == "QUIT":
            control.sendall(b"221 Bye\r\n")
            return
        else:
            control.sendall(b"502 Not here\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lines", type=int)
    parser.add_argument("--bytes", type=int)
    parser.add_argument("--line", type=int)
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(60)
    control, _ = listener.accept()
    with control:
        serve(control, args)


if __name__ == "__main__":
    sys.exit(main())
