"""TCP connections written segment by segment as a classic pcap file (Ethernet,
IPv4 or IPv6, the latter with an extension header before TCP if asked), for
tests and benchmarks of the passive capture. Segments may carry timestamps,
and single ones may be forged: chosen numbers and flags, an old clock, a
wrong checksum."""
import socket
import struct


def checksum(data):
    """The Internet checksum (one's complement of the one's complement sum)."""
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def with_checksum(pseudo, segment, spoil=False):
    """A TCP segment (checksum field zero) with its checksum filled in; spoil makes it wrong."""
    value = checksum(pseudo + segment) ^ (0x0101 if spoil else 0)
    return segment[:16] + struct.pack("!H", value) + segment[18:]


def ipv4_tcp(src, dst, tcp_header, payload, spoil=False):
    """An IPv4 packet around a TCP header (checksum field zero) and payload, both checksums filled in."""
    src, dst = bytes(map(int, src.split("."))), bytes(map(int, dst.split(".")))
    segment = tcp_header + payload
    segment = with_checksum(src + dst + struct.pack("!BBH", 0, 6, len(segment)), segment, spoil)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(segment), 0, 0, 64, 6, 0, src, dst)
    return ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:] + segment


def ipv6_tcp(src, dst, tcp_header, payload, extension=None, spoil=False):
    """An IPv6 packet around a TCP header (checksum field zero) and payload, its checksum filled in; extension
    puts an 8-byte header of that number (0 hop-by-hop, 43 routing, 60 destination options) before TCP."""
    src, dst = socket.inet_pton(socket.AF_INET6, src), socket.inet_pton(socket.AF_INET6, dst)
    segment = tcp_header + payload
    segment = with_checksum(src + dst + struct.pack("!IxxxB", len(segment), 6), segment, spoil)
    if extension is None:
        first, headers = 6, b""
    elif extension == 43:  # routing: next header, length 0 (8 bytes), type 0, no segments left, reserved
        first, headers = extension, bytes([6, 0, 0, 0, 0, 0, 0, 0])
    else:  # options: next header, length 0 (8 bytes), one PadN option filling the rest
        first, headers = extension, bytes([6, 0, 1, 4, 0, 0, 0, 0])
    body = headers + segment
    return struct.pack("!IHBB", 0x60000000, len(body), first, 64) + src + dst + body


class PcapFile:
    def __init__(self, path):
        self.f = open(path, "wb")
        self.f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1))
        self.t = 0

    def write(self, frame):
        self.t += 1
        self.f.write(struct.pack("<IIII", 1700000000 + self.t // 1000000, self.t % 1000000, len(frame), len(frame)))
        self.f.write(frame)

    def close(self):
        self.f.close()


FIN, SYN, RST, PSH, ACK = 0x01, 0x02, 0x04, 0x08, 0x10


class Connection:
    """One TCP connection's segments, with sequence and acknowledgement numbers
    as a real stack keeps them; each side's data is acknowledged by the other.
    Without handshake() it is a connection the capture joined mid-stream."""

    def __init__(self, out, client=("192.0.2.2", 41000), server=("192.0.2.1", 8080), extension=None,
                 timestamps=False):
        """extension: the number of an IPv6 extension header (0 hop-by-hop,
        43 routing, 60 destination options) put before TCP in every packet.
        timestamps: every segment carries the option, TSval from its sender's
        clock (one tick a segment), TSecr the peer's clock."""
        self.out = out
        self.ends = {"c": client, "s": server}
        self.seq = {"c": 1000, "s": 90000}
        self.clock = {"c": 5000, "s": 700000} if timestamps else None
        self.extension = extension

    def segment(self, side, flags, payload=b"", seq=None, tsval=None, spoil=False):
        """One segment from side ("c" or "s"). A chosen seq makes it out of line
        (a forgery, a resend): the connection's numbers stay. tsval replaces the
        sender's clock (on a connection with timestamps); spoil writes a wrong
        TCP checksum."""
        other = "s" if side == "c" else "c"
        (src, sport), (dst, dport) = self.ends[side], self.ends[other]
        ack = self.seq[other] if flags & ACK else 0
        options = b""
        if self.clock is not None:
            self.clock[side] += 1
            tsecr = self.clock[other] if flags & ACK else 0
            options = b"\x01\x01\x08\x0a" + struct.pack("!II", self.clock[side] if tsval is None else tsval, tsecr)
        tcp = struct.pack("!HHIIBBHHH", sport, dport, self.seq[side] if seq is None else seq, ack,
                          (5 + len(options) // 4) << 4, flags, 65535, 0, 0) + options
        if ":" in src:
            self.out.write(b"\x02" * 6 + b"\x04" * 6 + b"\x86\xdd" +
                           ipv6_tcp(src, dst, tcp, payload, self.extension, spoil))
        else:
            self.out.write(b"\x02" * 6 + b"\x04" * 6 + b"\x08\x00" + ipv4_tcp(src, dst, tcp, payload, spoil))
        if seq is None:
            self.seq[side] += len(payload) + (1 if flags & (SYN | FIN) else 0)

    def handshake(self):
        self.segment("c", SYN)
        self.segment("s", SYN | ACK)
        self.segment("c", ACK)

    def send(self, side, data, mss=1000, acked=True):
        """data from side in segments of at most mss bytes; acked: the peer acknowledges it."""
        for at in range(0, len(data), mss):
            self.segment(side, PSH | ACK, data[at:at + mss])
        if acked:
            self.segment("s" if side == "c" else "c", ACK)

    def finish(self):
        for side in ("c", "s"):
            self.segment(side, FIN | ACK)
        self.segment("c", ACK)


class PcapWriter(Connection):
    """One connection alone in its file."""

    def __init__(self, path, **ends):
        super().__init__(PcapFile(path), **ends)

    def close(self):
        self.finish()
        self.out.close()
