#!/usr/bin/env python3
"""Reads a --save-all log stream (a FIFO) to its end and prints the sha256 of
the response bodies of the items that fetched first.bin and last.bin (GETs
answered with Content-Length). Items between them are skipped unparsed: those
cut off at the end of a wrk run are shorter than their Content-Length."""
import hashlib
import sys

CHUNK = 4 << 20


class Reader:
    def __init__(self, f):
        self.f, self.buf, self.pos = f, bytearray(), 0

    def fill(self):
        more = self.f.read(CHUNK)
        if not more:
            return False
        del self.buf[: self.pos]
        self.pos = 0
        self.buf += more
        return True

    def find(self, marker):
        """Moves past the next marker; False at the end of the stream."""
        while True:
            at = self.buf.find(marker, self.pos)
            if at >= 0:
                self.pos = at + len(marker)
                return True
            self.pos = max(self.pos, len(self.buf) - len(marker))
            if not self.fill():
                return False

    def take(self, n, sink):
        while n > 0:
            if self.pos == len(self.buf) and not self.fill():
                raise EOFError("log ends inside a body")
            part = min(n, len(self.buf) - self.pos)
            sink(self.buf[self.pos : self.pos + part])
            self.pos += part
            n -= part

    def header(self):
        begin = self.pos
        while True:
            end = self.buf.find(b"\r\n\r\n", self.pos)
            if end >= 0:
                text = bytes(self.buf[self.pos : end + 4])
                self.pos = end + 4
                return text
            if not self.fill():
                raise EOFError("log ends inside a header")


def content_length(header):
    for line in header.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value)
    return 0


def body_after(r, marker):
    """The sha256 of the response body of the item whose request line holds marker."""
    if not r.find(marker):
        return "missing"
    r.header()  # the rest of the request header
    r.take(2, lambda b: None)  # the line between request and response
    digest = hashlib.sha256()
    r.take(content_length(r.header()), digest.update)
    return digest.hexdigest()


def main():
    with open(sys.argv[1], "rb", buffering=0) as f:
        r = Reader(f)
        first = body_after(r, b"/first.bin HTTP/1.1\r\n")
        last = body_after(r, b"/last.bin HTTP/1.1\r\n")
        while r.fill():  # read to the end, so the monitor can finish
            r.pos = len(r.buf)
    print(first, last)


main()
