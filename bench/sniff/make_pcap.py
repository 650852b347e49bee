"""A pcap of wrk-like traffic for the capture's cost per exchange: CONNS
kept-alive connections taking turns, each EXCHANGES times a GET answered with
1 KiB.  python3 make_pcap.py OUT.pcap CONNS EXCHANGES"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from pcap_writer import Connection, PcapFile  # noqa: E402

out, conns, exchanges = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
request = b"GET /1k.bin HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"
response = (b"HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: application/octet-stream\r\n"
            b"Content-Length: 1024\r\nConnection: keep-alive\r\n\r\n" + os.urandom(1024))
f = PcapFile(out)
wires = [Connection(f, client=("127.0.0.1", 40000 + i), server=("127.0.0.1", 8080)) for i in range(conns)]
for w in wires:
    w.handshake()
for _ in range(exchanges):
    for w in wires:
        w.send("c", request, mss=65000)
        w.send("s", response, mss=65000)
for w in wires:
    w.finish()
f.close()
