"""TCP connections written segment by segment as a classic pcap file (Ethernet,
IPv4), for tests and benchmarks of the passive capture."""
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

    def __init__(self, out, client=("192.0.2.2", 41000), server=("192.0.2.1", 8080)):
        self.out = out
        self.ends = {"c": client, "s": server}
        self.seq = {"c": 1000, "s": 90000}

    def _segment(self, side, flags, payload=b""):
        other = "s" if side == "c" else "c"
        (src, sport), (dst, dport) = self.ends[side], self.ends[other]
        ack = self.seq[other] if flags & 0x10 else 0
        tcp = struct.pack("!HHIIBBHHH", sport, dport, self.seq[side], ack, 5 << 4, flags, 65535, 0, 0)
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
