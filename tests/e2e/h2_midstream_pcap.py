"""A capture of a cleartext HTTP/2 connection joined mid-way, written frame by
frame: the peers' earlier table entries are not in it. Run as a script it
writes the pcap to the path given; EXPECTED are the rows it gives."""
import struct
import sys

from pcap_writer import PcapWriter

# Static table indices (RFC 7541 appendix A).
GET, SCHEME_HTTP, STATUS_200, STATUS_404 = 2, 6, 8, 13
AUTHORITY_NAME, PATH_NAME, CONTENT_TYPE_NAME = 1, 4, 31
FIRST_DYNAMIC = 62
END_STREAM, END_HEADERS = 0x1, 0x4


def indexed(i):
    return bytes([0x80 | i])


def literal(text):
    return bytes([len(text)]) + text


def added(name_index, value):
    """A literal the receiver adds to its table, its name from the static table."""
    return bytes([0x40 | name_index]) + literal(value)


def frame(kind, flags, stream, payload):
    return struct.pack("!I", len(payload))[1:] + bytes([kind, flags]) + struct.pack("!I", stream) + payload


def headers(stream, block, end_stream):
    return frame(1, END_HEADERS | (END_STREAM if end_stream else 0), stream, block)


def data(stream, body):
    return frame(0, END_STREAM, stream, body)


# Stream 5 refers to an entry the client added before the capture began: its
# row fails. Streams 7 and 9 use only what was added within the capture.
EXPECTED = [
    ("192.0.2.1:8080/lost", "capture gap: header fields refer to what the capture did not see"),
    ("h2.example/fresh", "200", "10"),
    ("h2.example/again", "404", "4"),
]


def write(path):
    w = PcapWriter(path)  # no handshake: joined mid-way
    w.send("c", headers(5, indexed(GET) + indexed(SCHEME_HTTP) + indexed(FIRST_DYNAMIC) +
                        added(PATH_NAME, b"/lost"), True))
    w.send("s", b"the tail of a DATA frame begun before the capture")
    w.send("s", headers(5, indexed(STATUS_200), False) + data(5, b"lost body"))
    w.send("c", headers(7, indexed(GET) + indexed(SCHEME_HTTP) + added(AUTHORITY_NAME, b"h2.example") +
                        added(PATH_NAME, b"/fresh"), True))
    w.send("s", headers(7, indexed(STATUS_200) + added(CONTENT_TYPE_NAME, b"text/plain"), False) +
           data(7, b"fresh body"))
    # Client table, newest first: :path /fresh, :authority h2.example, :path /lost.
    w.send("c", headers(9, indexed(GET) + indexed(SCHEME_HTTP) + indexed(FIRST_DYNAMIC + 1) +
                        added(PATH_NAME, b"/again"), True))
    w.send("s", headers(9, indexed(STATUS_404) + indexed(FIRST_DYNAMIC), False) + data(9, b"nope"))
    w.close()


if __name__ == "__main__":
    write(sys.argv[1])
