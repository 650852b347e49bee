#!/usr/bin/env python3
"""Generates a HAR 1.2 file of N exchanges for the ingest benchmark.

The mix imitates a browsing session: pages, scripts and styles recorded as
text but declared gzip-coded (half of them also chunked), JSON API calls (some
chunked, some POSTs with a body), images stored as base64, and empty answers
(304, 204, redirects). Sizes follow a log-normal spread around typical values.

Usage: make_har.py [-n ENTRIES] [-o FILE] [--seed S]
Prints "entries=N body_bytes=B file_bytes=F" on standard error (no file_bytes
for standard output), where B is
the recorded body bytes (request and response, base64 decoded).
"""

import argparse
import base64
import datetime
import json
import os
import random
import sys

WORDS = ("the of and to in is for on that with as by this from at be are was it an or "
         "data value item list page user name price cart order view more home search "
         "function return var const let if else null true false div span class style").split()

HOSTS = ["www.example.com", "static.example.com", "api.example.com", "img.example.net",
         "cdn.example.org", "shop.example.com"]

TEXT_KINDS = [("text/html; charset=utf-8", "html", 9000),
              ("application/javascript", "js", 12000),
              ("text/css", "css", 6000)]


def make_corpus(rng, size):
    parts = []
    total = 0
    while total < size:
        w = rng.choice(WORDS)
        parts.append(w)
        total += len(w) + 1
    return " ".join(parts)


def lognormal_size(rng, median, low, high):
    return int(min(high, max(low, rng.lognormvariate(0, 0.9) * median)))


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.corpus = make_corpus(self.rng, 1 << 20)
        self.blob = bytes(self.rng.getrandbits(8) for _ in range(1 << 17))
        self.start = datetime.datetime(2024, 5, 1, 9, 0, 0, tzinfo=datetime.timezone.utc)
        self.body_bytes = 0

    def text(self, size):
        at = self.rng.randrange(0, len(self.corpus) - size - 1)
        return self.corpus[at:at + size]

    def binary(self, size):
        at = self.rng.randrange(0, len(self.blob) - size - 1)
        return self.blob[at:at + size]

    @staticmethod
    def headers(pairs):
        return [{"name": n, "value": v} for n, v in pairs]

    def request(self, i, host, path, method, body):
        pairs = [("Host", host),
                 ("User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:125.0) Gecko/20100101 Firefox/125.0"),
                 ("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"),
                 ("Accept-Language", "en-US,en;q=0.5"),
                 ("Accept-Encoding", "gzip, deflate, br"),
                 ("Connection", "keep-alive"),
                 ("Referer", "https://www.example.com/page/%d" % (i // 20)),
                 ("Cookie", "session=%016x; prefs=compact" % self.rng.getrandbits(64))]
        req = {"method": method, "url": "https://%s%s" % (host, path), "httpVersion": "HTTP/1.1",
               "cookies": [], "headers": None, "queryString": [], "headersSize": -1, "bodySize": 0}
        if body is not None:
            pairs.append(("Content-Type", "application/json"))
            pairs.append(("Content-Length", str(len(body))))
            req["postData"] = {"mimeType": "application/json", "text": body}
            req["bodySize"] = len(body)
            self.body_bytes += len(body)
        req["headers"] = self.headers(pairs)
        return req

    def response(self, status, reason, mime, pairs, content):
        base = [("Date", "Wed, 01 May 2024 09:00:00 GMT"), ("Server", "nginx"),
                ("Cache-Control", "max-age=3600"), ("X-Request-Id", "%032x" % self.rng.getrandbits(128))]
        if mime:
            base.append(("Content-Type", mime))
        return {"status": status, "statusText": reason, "httpVersion": "HTTP/1.1", "cookies": [],
                "headers": self.headers(base + pairs), "content": content, "redirectURL": "",
                "headersSize": -1, "bodySize": -1}

    def exchange(self, i):
        rng = self.rng
        roll = rng.random()
        host = rng.choice(HOSTS)
        method, body = "GET", None
        if roll < 0.35:
            mime, ext, median = rng.choice(TEXT_KINDS)
            text = self.text(lognormal_size(rng, median, 300, 200000))
            pairs = [("Content-Encoding", "gzip"), ("Vary", "Accept-Encoding")]
            pairs.append(("Transfer-Encoding", "chunked") if rng.random() < 0.5
                         else ("Content-Length", str(len(text) // 3)))
            resp = self.response(200, "OK", mime, pairs, {"size": len(text), "mimeType": mime, "text": text})
            path = "/assets/%d.%s" % (i, ext)
            self.body_bytes += len(text)
        elif roll < 0.55:
            if rng.random() < 0.3:
                method, body = "POST", json.dumps({"q": self.text(lognormal_size(rng, 300, 20, 4000))})
            text = json.dumps({"id": i, "items": self.text(lognormal_size(rng, 1500, 50, 50000))})
            pairs = [("Transfer-Encoding", "chunked")] if rng.random() < 0.5 else [("Content-Length", str(len(text)))]
            resp = self.response(200, "OK", "application/json", pairs,
                                 {"size": len(text), "mimeType": "application/json", "text": text})
            path = "/api/v1/items?page=%d&sort=price" % i
            self.body_bytes += len(text)
        elif roll < 0.80:
            data = self.binary(lognormal_size(rng, 6000, 200, 100000))
            resp = self.response(200, "OK", "image/jpeg", [("Content-Length", str(len(data)))],
                                 {"size": len(data), "mimeType": "image/jpeg",
                                  "text": base64.b64encode(data).decode("ascii"), "encoding": "base64"})
            path = "/images/photo_%d.jpg" % i
            self.body_bytes += len(data)
        else:
            status, reason = rng.choice([(304, "Not Modified"), (204, "No Content"), (301, "Moved Permanently")])
            pairs = [("Location", "https://%s/moved/%d" % (host, i))] if status == 301 else []
            resp = self.response(status, reason, None, pairs + [("Content-Length", "0")],
                                 {"size": 0, "mimeType": "x-unknown"})
            path = "/check/%d" % i
        started = self.start + datetime.timedelta(milliseconds=i * 25 + rng.randrange(0, 20))
        wait, receive = rng.randrange(5, 120), rng.randrange(0, 40)
        return {"startedDateTime": started.isoformat(timespec="milliseconds").replace("+00:00", "Z"),
                "time": 2 + wait + receive,
                "request": self.request(i, host, path, method, body),
                "response": resp,
                "cache": {},
                "timings": {"blocked": 0, "dns": -1, "connect": -1, "send": 1, "wait": wait,
                            "receive": receive, "ssl": -1}}


def main():
    ap = argparse.ArgumentParser(description="Generate a HAR file for the ingest benchmark.")
    ap.add_argument("-n", "--entries", type=int, default=200000)
    ap.add_argument("-o", "--output", default="-")
    ap.add_argument("--seed", type=int, default=4)
    args = ap.parse_args()

    gen = Generator(args.seed)
    out = sys.stdout if args.output == "-" else open(args.output, "w", encoding="utf-8")
    head = {"version": "1.2", "creator": {"name": "make_har.py", "version": "1.0"}, "pages": []}
    out.write('{"log": ' + json.dumps(head)[:-1] + ', "entries": [\n')
    for i in range(args.entries):
        out.write(("," if i else "") + json.dumps(gen.exchange(i), separators=(",", ":")) + "\n")
    out.write("]}}\n")
    summary = "entries=%d body_bytes=%d" % (args.entries, gen.body_bytes)
    if out is not sys.stdout:
        out.close()
        summary += " file_bytes=%d" % os.path.getsize(args.output)
    print(summary, file=sys.stderr)


if __name__ == "__main__":
    main()
