"""TCP connections written segment by segment as a classic pcap file (Ethernet,
IPv4 or IPv6, the latter with an extension header before TCP if asked), for
tests and benchmarks of the passive capture."""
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


def ipv4_tcp(src, dst, tcp_header, payload):
    """An IPv4 packet around a TCP header (checksum field zero) and payload, both checksums filled in."""
    src, dst = bytes(map(int, src.split("."))), bytes(map(int, dst.split(".")))
    segment = tcp_header + payload
    pseudo = src + dst + struct.pack("!BBH", 0, 6, len(segment))
    segment = segment[:16] + struct.pack("!H", checksum(pseudo + segment)) + segment[18:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(segment), 0, 0, 64, 6, 0, src, dst)
    return ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:] + segment


def ipv6_tcp(src, dst, tcp_header, payload, extension=None):
    """An IPv6 packet around a TCP header (checksum field zero) and payload, its checksum filled in; extension
    puts an 8-byte header of that number (0 hop-by-hop, 43 routing, 60 destination options) before TCP."""
    src, dst = socket.inet_pton(socket.AF_INET6, src), socket.inet_pton(socket.AF_INET6, dst)
    segment = tcp_header + payload
    pseudo = src + dst + struct.pack("!IxxxB", len(segment), 6)
    segment = segment[:16] + struct.pack("!H", checksum(pseudo + segment)) + segment[18:]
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


class Connection:
    """One TCP connection's segments, with sequence and acknowledgement numbers
    as a real stack keeps them; each side's data is acknowledged by the other."""

    def __init__(self, out, client=("192.0.2.2", 41000), server=("192.0.2.1", 8080), extension=None):
        """extension: the number of an IPv6 extension header (0 hop-by-hop,
        43 routing, 60 destination options) put before TCP in every packet."""
        self.out = out
        self.ends = {"c": client, "s": server}
        self.seq = {"c": 1000, "s": 90000}
        self.extension = extension

    def _segment(self, side, flags, payload=b""):
        other = "s" if side == "c" else "c"
        (src, sport), (dst, dport) = self.ends[side], self.ends[other]
        ack = self.seq[other] if flags & 0x10 else 0
        tcp = struct.pack("!HHIIBBHHH", sport, dport, self.seq[side], ack, 5 << 4, flags, 65535, 0, 0)
        if ":" in src:
            self.out.write(b"\x02" * 6 + b"\x04" * 6 + b"\x86\xdd" +
                           ipv6_tcp(src, dst, tcp, payload, self.extension))
        else:
            self.out.write(b"\x02" * 6 + b"\x04" * 6 + b"\x08\x00" + ipv4_tcp(src, dst, tcp, payload))
        self.seq[side] += len(payload) + (1 if flags & 0x03 else 0)

    def handshake(self):
        self._segment("c", 0x02)
        self._segment("s", 0x12)
        self._segment("c", 0x10)

    def send(self, side, data, mss=1000):
        for at in range(0, len(data), mss):
            self._segment(side, 0x18, data[at:at + mss])
        self._segment("s" if side == "c" else "c", 0x10)

    def finish(self):
        for side in ("c", "s"):
            self._segment(side, 0x11)
        self._segment("c", 0x10)


class PcapWriter(Connection):
    """One connection alone in its file."""

    def __init__(self, path, **ends):
        super().__init__(PcapFile(path), **ends)

    def close(self):
        self.finish()
        self.out.close()
