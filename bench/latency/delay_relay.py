#!/usr/bin/python3
"""A TCP relay that makes loopback look like a link with a round trip of 2 x DELAY.

It listens on LISTEN_HOST at each of the given ports and forwards every connection to
TARGET_HOST at the same port, holding the bytes for the one-way delay in each direction.
Each chunk leaves at the time it arrived plus the delay (not after the chunks before it
have waited theirs), in order, so only the delay is added, not a bandwidth limit. Ends of
stream (half-closes) and resets travel with the same delay. The bytes are never read, so
TLS passes through untouched.

A real connection's set-up costs a round trip before the client may send; the kernel here
completes the client's connect at once, so the relay makes up for it: it connects onward
one delay after the accept (when the SYN would arrive), and what the client sends leaves
no earlier than it could have been sent on the real link (two delays after the accept).

Serving the same port numbers on another loopback address lets it front a server's
control port and passive ports alike, as long as the client opens the data connection to
the control connection's host. It ends by itself after --lifetime seconds and then drops
every connection; on SIGTERM or SIGINT it ends at once. On standard output it prints
"ready" once every port listens (with --log-connections then a line for each connection
it takes), and at the end how many connections it relayed.
"""
import argparse
import asyncio
import collections
import signal
import socket
import sys

# Above this many bytes waiting to leave in one direction, the sending side is not read
# until the queue drains: the relay's memory stays bounded and TCP's flow control works
# end to end as it would on a link.
HIGH_WATER = 4 * 1024 * 1024
LOW_WATER = 1024 * 1024
# A timer may fire this much before its time; what is due by then leaves in that turn.
EARLY = 1e-6


class Direction:
    """The bytes of one direction of one relayed connection, each with the time it is due."""

    def __init__(self, relay, loop, delay, source_side):
        self.relay = relay
        self.loop = loop
        self.delay = delay
        self.source_side = source_side
        self.not_before = 0.0  # what arrives earlier is taken as arriving at this time
        self.queue = collections.deque()  # (due, bytes, or None for the end of stream)
        self.queued_bytes = 0
        self.timer = None
        self.target = None  # the transport the bytes go to, once it is connected
        self.full = set()  # why the source is not read: "queue" and/or "socket"

    def push(self, data):
        self.relay.hub.trace(self.relay, self.source_side, data)
        due = max(self.loop.time(), self.not_before) + self.delay
        self.queue.append((due, data))
        if data is not None:
            self.queued_bytes += len(data)
            if self.queued_bytes > HIGH_WATER:
                self.set_full("queue", True)
        self.schedule()

    def set_full(self, reason, full):
        was_full = bool(self.full)
        if full:
            self.full.add(reason)
        else:
            self.full.discard(reason)
        if was_full != bool(self.full):
            self.relay.set_reading(self.source_side, not self.full)

    def schedule(self):
        if self.timer is not None or not self.queue or self.target is None:
            return
        self.timer = self.loop.call_at(self.queue[0][0], self.flush)

    def flush(self):
        self.timer = None
        now = self.loop.time() + EARLY
        while self.queue and self.queue[0][0] <= now:
            _, data = self.queue.popleft()
            if self.target.is_closing():
                continue
            if data is None:
                try:
                    self.target.write_eof()
                except OSError:
                    # The peer has gone (it closed and answered what came after with a reset).
                    self.relay.reset_later()
                    return
                self.relay.direction_ended()
                continue
            self.queued_bytes -= len(data)
            self.target.write(data)
        if self.queued_bytes < LOW_WATER:
            self.set_full("queue", False)
        self.schedule()

    def set_target(self, transport):
        self.target = transport
        self.schedule()


class Side(asyncio.Protocol):
    """One of the two sockets of a relayed connection."""

    def __init__(self, relay, name):
        self.relay = relay
        self.name = name
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport
        transport.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        transport.set_write_buffer_limits(HIGH_WATER, LOW_WATER)
        self.relay.side_connected(self)

    # The socket this side writes to is backed up: stop reading what would go into it.
    def pause_writing(self):
        self.relay.incoming(self.name).set_full("socket", True)

    def resume_writing(self):
        self.relay.incoming(self.name).set_full("socket", False)

    def data_received(self, data):
        self.relay.outgoing(self.name).push(data)

    def eof_received(self):
        self.relay.outgoing(self.name).push(None)
        return True  # keep the other half open until the far side ends too

    def connection_lost(self, error):
        self.relay.side_lost(self, error)


class Relay:
    """One client connection and the connection onward to the server."""

    def __init__(self, hub, loop, delay, target_host, port):
        self.hub = hub
        self.loop = loop
        self.delay = delay
        self.sides = {}
        self.ended_directions = 0
        self.closing = False
        self.up = Direction(self, loop, delay, "client")
        self.down = Direction(self, loop, delay, "server")
        self.client = Side(self, "client")
        self.server = Side(self, "server")
        self.target_host = target_host
        self.port = port
        self.number = 0

    def accepted(self):
        # The client's first bytes could leave only once the real handshake had come back.
        self.up.not_before = self.loop.time() + 2 * self.delay
        self.loop.call_later(self.delay, lambda: self.loop.create_task(self.connect_onward()))

    async def connect_onward(self):
        if self.closing:
            return
        try:
            await self.loop.create_connection(lambda: self.server, self.target_host, self.port)
        except OSError:
            self.reset_later()

    def outgoing(self, name):
        """The direction that carries what side NAME sends."""
        return self.up if name == "client" else self.down

    def incoming(self, name):
        """The direction that carries what side NAME receives."""
        return self.down if name == "client" else self.up

    def side_connected(self, side):
        if self.closing:
            side.transport.abort()
            return
        self.sides[side.name] = side.transport
        if side.name == "server":
            self.up.set_target(side.transport)
        else:
            self.down.set_target(side.transport)

    def set_reading(self, name, reading):
        transport = self.sides.get(name)
        if transport is None or transport.is_closing():
            return
        if reading:
            transport.resume_reading()
        else:
            transport.pause_reading()

    def direction_ended(self):
        self.ended_directions += 1
        if self.ended_directions == 2:
            self.close()

    def side_lost(self, side, error):
        if self.closing:
            return
        # A reset (or a socket closed under us): the other side is reset too, one delay later.
        self.reset_later()

    def reset_later(self):
        self.loop.call_later(self.delay, self.abort)

    def close(self):
        self.closing = True
        for transport in self.sides.values():
            transport.close()
        self.hub.relay_done(self)

    def abort(self):
        if self.closing:
            return
        self.closing = True
        for transport in self.sides.values():
            # Zero linger makes the close a reset, as the peer's was.
            sock = transport.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            transport.abort()
        self.hub.relay_done(self)


class Hub:
    """Every listening port and every relayed connection of this process."""

    def __init__(self, loop, args):
        self.loop = loop
        self.args = args
        self.relays = set()
        self.count = 0
        self.started = loop.time()

    def trace(self, relay, source_side, data):
        """With --trace: on stderr, each chunk as it arrives (before its delay)."""
        if not self.args.trace:
            return
        what = "end" if data is None else f"{len(data)} bytes"
        arrow = "->" if source_side == "client" else "<-"
        print(f"{(self.loop.time() - self.started) * 1000:10.1f} ms  #{relay.number} port {relay.port} "
              f"{arrow} {what}", file=sys.stderr, flush=True)

    def accept(self, port):
        relay = Relay(self, self.loop, self.args.round_trip_ms / 2000.0, self.args.target, port)
        self.relays.add(relay)
        self.count += 1
        relay.number = self.count
        if self.args.log_connections:
            print(f"accepted {port}", flush=True)
        relay.accepted()
        return relay.client

    def relay_done(self, relay):
        self.relays.discard(relay)

    def drop_all(self):
        for relay in list(self.relays):
            relay.abort()


def parse_ports(text):
    ports = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        ports.extend(range(int(first), int(last or first) + 1))
    return ports


async def serve(args):
    loop = asyncio.get_running_loop()
    hub = Hub(loop, args)
    servers = []
    for port in parse_ports(args.ports):
        servers.append(
            await loop.create_server(lambda port=port: hub.accept(port), args.listen, port, reuse_address=True)
        )
    stop = loop.create_future()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, lambda: stop.done() or stop.set_result(None))
    print("ready", flush=True)
    try:
        await asyncio.wait_for(stop, args.lifetime)
    except asyncio.TimeoutError:
        pass
    for server in servers:
        server.close()
    hub.drop_all()
    print(f"relayed {hub.count} connections", flush=True)


def main():
    parser = argparse.ArgumentParser(description="Relay TCP ports on loopback with a fixed round-trip delay.")
    parser.add_argument("--listen", required=True, help="address to listen on, e.g. 127.0.0.2")
    parser.add_argument("--target", default="127.0.0.1", help="address of the server (same port numbers)")
    parser.add_argument("--ports", required=True, help="ports to relay: 2121,3000-3019")
    parser.add_argument("--round-trip-ms", type=float, required=True, help="round trip added, in milliseconds")
    parser.add_argument("--lifetime", type=float, default=1800, help="seconds until the relay ends by itself")
    parser.add_argument("--log-connections", action="store_true", help='print "accepted PORT" for each connection')
    parser.add_argument("--trace", action="store_true",
                        help="on stderr, the time, connection, port, direction (-> to the server) and size of each chunk")
    args = parser.parse_args()
    asyncio.run(serve(args))


if __name__ == "__main__":
    sys.exit(main())
