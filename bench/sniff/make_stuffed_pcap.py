"""A pcap of connections that each hold back one segment in each direction and
send MIB mebibytes after it, the connections taking turns: all of it waits
for the missing segment. python3 make_stuffed_pcap.py OUT.pcap CONNS MIB"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from pcap_writer import ACK, PSH, Connection, PcapFile  # noqa: E402

SEGMENT = 60000
out, conns, mib = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
size = int(mib * (1 << 20))
chunk = b"x" * SEGMENT
f = PcapFile(out)
wires = [Connection(f, client=("192.0.2.2", 41000 + i), server=("192.0.2.1", 80)) for i in range(conns)]
for i, w in enumerate(wires):
    w.handshake()
    w.send("c", b"POST /up/%d HTTP/1.1\r\nHost: upload.example\r\nContent-Length: %d\r\n\r\n" % (i, size + SEGMENT))
for at in range(SEGMENT, size + SEGMENT, SEGMENT):  # the first segment of each direction never comes
    for w in wires:
        for side in ("c", "s"):
            w.segment(side, PSH | ACK, chunk, seq=w.seq[side] + at)
f.close()
