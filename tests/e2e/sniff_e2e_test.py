"""End to end: wirelens-cli as a passive capture. A pcap file made here (every
segment written by hand) read with --read-pcap; real curl traffic to a loopback
origin captured live on lo where this process may capture; the error that
names the setcap command where it may not; and the options that exclude each
other."""
import getpass
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from cli_e2e_test import summary_rows
from origin_server import Origin
from pcap_writer import Connection, PcapFile, PcapWriter

CLI = os.environ["WIRELENS_CLI"]
CURL = shutil.which("curl")
SETPRIV = shutil.which("setpriv")


def run_cli(*args, timeout=60):
    return subprocess.run([CLI, *args], capture_output=True, text=True, errors="surrogateescape", timeout=timeout)


class ReadPcap(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-sniff-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_a_made_pcap_becomes_the_log(self):
        pcap = os.path.join(self.tmp, "made.pcap")
        w = PcapWriter(pcap)
        w.handshake()
        body = bytes(range(256)) * 20
        w.send("c", b"POST /upload HTTP/1.1\r\nHost: shop.example:8080\r\nContent-Length: 5120\r\n\r\n" + body)
        w.send("s", b"HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nstored")
        w.send("c", b"GET /list HTTP/1.1\r\nHost: shop.example:8080\r\n\r\n")
        w.send("s", b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                    b"4\r\nlist\r\n5\r\n done\r\n0\r\n\r\n", mss=7)
        w.close()
        summary, full = os.path.join(self.tmp, "summary.log"), os.path.join(self.tmp, "all.log")
        settings = os.path.join(self.tmp, "empty.ini")
        open(settings, "w").close()
        result = run_cli("--read-pcap", pcap, "--settings", settings, "--save-summary", summary, "--save-all", full)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = summary_rows(summary)
        # Content sizes count the bytes on the wire (chunk framing included), as through the proxy.
        self.assertEqual([(r[3], r[5], r[7], r[9]) for r in rows],
                         [("shop.example:8080/upload", "201 Created", "5120", "6"),
                          ("shop.example:8080/list", "200 OK", "0", "24")])
        # A file's clients are not this machine's: the program column shows the address.
        self.assertEqual({(r[1], r[2]) for r in rows}, {("", "192.0.2.2")})
        with open(full, "rb") as f:
            text = f.read()
        self.assertIn(body, text)
        self.assertIn(b"list done", text)

    def test_ipv6_with_extension_headers_passes_the_default_filter(self):
        pcap = os.path.join(self.tmp, "v6.pcap")
        out = PcapFile(pcap)
        cases = [(0, "hop-by-hop"), (43, "routing"), (60, "destination-options")]
        for port, (extension, name) in enumerate(cases, 41000):
            c = Connection(out, client=("fd00::2", port), server=("fd00::1", 8080), extension=extension)
            c.handshake()
            c.send("c", b"GET /%s HTTP/1.1\r\nHost: [fd00::1]:8080\r\n\r\n" % name.encode())
            c.send("s", b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            c.finish()
        out.close()
        summary = os.path.join(self.tmp, "summary.log")
        settings = os.path.join(self.tmp, "empty.ini")
        open(settings, "w").close()
        result = run_cli("--read-pcap", pcap, "--settings", settings, "--save-summary", summary)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([(r[3], r[5]) for r in summary_rows(summary)],
                         [("[fd00::1]:8080/" + name, "200 OK") for _, name in cases])

    def test_options_that_cannot_go_together(self):
        pcap = os.path.join(self.tmp, "empty.pcap")
        PcapWriter(pcap).close()
        cases = [
            (("--read-pcap", pcap, "--sniff", "lo"), "exclude each other"),
            (("--read-pcap", pcap, "--listen", "127.0.0.1:0"), "exclude the proxy's options"),
            (("--sniff-filter", "tcp"), "--sniff-filter needs --sniff or --read-pcap"),
            (("--read-pcap", pcap, "--sniff-filter", "tcp port port"), "bad capture filter 'tcp port port'"),
            (("--read-pcap", os.path.join(self.tmp, "missing.pcap")), "cannot read the capture file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run_cli(*args, "--duration", "5")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)


def may_capture():
    """Whether this process may open a live capture on lo."""
    try:
        probe = subprocess.run(["tcpdump", "-i", "lo", "-c", "1", "-w", "/dev/null", "--immediate-mode",
                                "tcp port 1"], capture_output=True, timeout=1)
        return b"ermission" not in probe.stderr and b"not permitted" not in probe.stderr
    except subprocess.TimeoutExpired:
        return True  # it opened and waited for a packet
    except FileNotFoundError:
        return os.geteuid() == 0


class LiveSniff(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-sniff-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    @unittest.skipUnless(CURL, "curl is not installed")
    def test_curl_on_loopback_is_captured_and_attributed(self):
        if not may_capture():
            self.skipTest("this process may not capture on lo (no CAP_NET_RAW)")
        summary = os.path.join(self.tmp, "summary.log")
        settings = os.path.join(self.tmp, "empty.ini")
        open(settings, "w").close()
        with Origin() as origin:
            proc = subprocess.Popen([CLI, "--sniff", "lo", "--sniff-filter", "tcp port %d" % origin.port,
                                     "--settings", settings, "--save-summary", summary],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                line = proc.stderr.readline()
                self.assertIn("capturing on lo", line)
                base = "http://127.0.0.1:%d" % origin.port
                run = lambda *a: subprocess.run([CURL, "-s", "--max-time", "10", "--noproxy", "*", *a],
                                                capture_output=True, timeout=20)
                self.assertEqual(run(base + "/plain").stdout, b"hello world\n")
                self.assertEqual(run(base + "/item/1", base + "/item/2").stdout, b"/item/1/item/2")
                # Sent slowly, so this curl outlives its look-up however busy the machine is.
                self.assertEqual(run("--limit-rate", "2k", "--data-binary", "x" * 3000, base + "/post").stdout,
                                 b"received 3000 bytes\n")
                self.assertEqual(run("-I", base + "/plain").returncode, 0)
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    if os.path.exists(summary) and len(summary_rows(summary)) >= 5:
                        break
                    time.sleep(0.05)
            finally:
                proc.send_signal(signal.SIGTERM)
                _, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        rows = summary_rows(summary)
        host = "127.0.0.1:%d" % origin.port
        self.assertEqual([(r[3], r[5]) for r in rows],
                         [(host + "/plain", "200 OK"), (host + "/item/1", "200 OK"), (host + "/item/2", "200 OK"),
                          (host + "/post", "200 OK"), (host + "/plain", "200 OK")])
        self.assertEqual(rows[3][7], "3000")
        self.assertEqual(rows[4][9], "0")  # HEAD
        self.assertEqual(rows[3][1], getpass.getuser())
        self.assertTrue(rows[3][2].endswith("curl"), rows)
        # A curl of a few milliseconds may be gone before a busy machine looks
        # it up at its SYN: then the row lacks the program (or the user too),
        # but never names another.
        for row in rows:
            self.assertIn(row[1], (getpass.getuser(), ""), rows)
            self.assertTrue(row[2].endswith("curl") or row[2] == "", rows)

    def test_packets_the_kernel_dropped_are_told_while_the_capture_runs(self):
        if not may_capture():
            self.skipTest("this process may not capture on lo (no CAP_NET_RAW)")
        settings = os.path.join(self.tmp, "empty.ini")
        open(settings, "w").close()
        listener = socket.create_server(("127.0.0.1", 0))
        port = listener.getsockname()[1]

        def sink():  # reads and forgets
            conn, _ = listener.accept()
            with conn:
                while conn.recv(1 << 16):
                    pass
        reader = threading.Thread(target=sink, daemon=True)
        reader.start()
        proc = subprocess.Popen([CLI, "--sniff", "lo", "--sniff-filter", "tcp port %d" % port, "--settings", settings],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        said = []
        threading.Thread(target=lambda: said.extend(proc.stderr), daemon=True).start()
        try:
            deadline = time.monotonic() + 10
            while not said and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn("capturing on lo", "".join(said))
            with socket.create_connection(("127.0.0.1", port)) as client:
                client.sendall(b"POST /flood HTTP/1.1\r\nHost: sink\r\nContent-Length: 100000000000\r\n\r\n")
                # Stopped, the monitor takes no packets: well over the kernel's ring passes meanwhile.
                os.kill(proc.pid, signal.SIGSTOP)
                try:
                    block = b"x" * (1 << 16)
                    deadline = time.monotonic() + 30
                    for _ in range(8192):  # 512 MiB
                        if time.monotonic() > deadline:
                            break
                        client.sendall(block)
                finally:
                    os.kill(proc.pid, signal.SIGCONT)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and not any("; warning: the kernel dropped" in l for l in said):
                time.sleep(0.1)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)
            listener.close()
        told = [l for l in said if "; warning: the kernel dropped" in l]
        self.assertTrue(told, "".join(said))
        self.assertTrue(told[0].startswith("wirelens-cli: capturing on lo"), told)

    @unittest.skipUnless(SETPRIV and os.geteuid() == 0, "needs root and setpriv to take the capability away")
    def test_without_the_capability_the_error_names_the_setcap_command(self):
        result = subprocess.run([SETPRIV, "--bounding-set", "-net_raw,-net_admin", CLI, "--sniff", "lo",
                                 "--duration", "5"], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("sudo setcap cap_net_raw,cap_net_admin=eip " + os.path.realpath(CLI), result.stderr)
        self.assertEqual(len([l for l in result.stderr.splitlines() if "setcap" in l]), 1, result.stderr)


if __name__ == "__main__":
    unittest.main()
