"""Small captures of what an attacker on the path can add to a connection, one
pcap per attack, each around a real exchange, for end-to-end tests of the
passive capture. Run as a script: attack_pcaps.py OUTDIR writes NAME.pcap for
each of ATTACKS."""
import os
import sys

from pcap_writer import ACK, PSH, RST, Connection, PcapFile

DATA = PSH | ACK


def get(path, host=b"shop.example:8080"):
    return b"GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (path, host)


def ok(body):
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)


def forged_answer(out, spoil):
    """A whole forged answer with the server's next numbers just before the
    real one, which the client acknowledges once both came."""
    c = Connection(out)
    c.handshake()
    c.send("c", get(b"/genuine"))
    c.segment("s", DATA, ok(b"fake"), seq=c.seq["s"], spoil=spoil)
    c.send("s", ok(b"real"))
    return c


def bad_checksum(out):
    """A forged answer with a wrong checksum: the client drops it."""
    return forged_answer(out, spoil=True)


def injected_response(out):
    """A forged answer with a good checksum: which of the two the client took
    is unknown."""
    return forged_answer(out, spoil=False)


def stale_timestamp(out):
    """A forged request with the client's next numbers and a clock older than
    the handshake's: the server drops it as a stale duplicate (PAWS)."""
    c = Connection(out, timestamps=True)
    c.handshake()
    c.segment("c", DATA, get(b"/planted"), seq=c.seq["c"], tsval=c.clock["c"] - 1000)
    c.send("c", get(b"/genuine"))
    c.send("s", ok(b"real"))
    return c


def overlap(out):
    """After the real request line, a forged segment that starts inside it with
    other bytes: good checksum, fresh clock, so which the server took is unknown.
    The exchange after it is whole."""
    c = Connection(out, timestamps=True)
    c.handshake()
    request = get(b"/genuine")
    line = request.index(b"\r\n") + 2
    c.segment("c", DATA, request[:line])
    c.segment("c", DATA, b"/planted" + request[12:], seq=c.seq["c"] - (line - 4))
    c.send("c", request[line:])
    c.send("s", ok(b"which"))
    c.send("c", get(b"/after"))
    c.send("s", ok(b"after"))
    return c


def blind_reset(out):
    """Resets off each side's next number in the middle of an answer: the ends
    ignore them (RFC 5961) and the answer goes on."""
    c = Connection(out)
    c.handshake()
    c.send("c", get(b"/slow"))
    c.send("s", b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", acked=False)
    c.segment("s", RST, seq=c.seq["s"] + 70000)
    c.segment("c", RST, seq=c.seq["c"] - 1)
    c.send("s", b"world")
    return c


def joined_mid_stream(out):
    """A connection the capture joined after its handshake, whose server end
    (port 80) sends request-shaped bytes before the client's real request."""
    c = Connection(out, client=("192.0.2.2", 50000), server=("192.0.2.1", 80))
    c.send("s", get(b"/planted", b"bank.example"))
    c.send("s", get(b"/again", b"bank.example"))
    c.send("c", get(b"/real", b"bank.example"))
    c.send("s", ok(b"real"))
    return c


ATTACKS = {f.__name__.replace("_", "-"): f for f in (bad_checksum, injected_response, stale_timestamp,
                                                      overlap, blind_reset, joined_mid_stream)}


def write(name, path):
    out = PcapFile(path)
    ATTACKS[name](out).finish()
    out.close()


def write_all(folder):
    """Writes every attack's pcap into folder; returns {name: path}."""
    paths = {name: os.path.join(folder, name + ".pcap") for name in ATTACKS}
    for name, path in paths.items():
        write(name, path)
    return paths


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: attack_pcaps.py OUTDIR")
    os.makedirs(sys.argv[1], exist_ok=True)
    for path in write_all(sys.argv[1]).values():
        print(path)
