"""End to end: wirelens-cli --ebpf reads the HTTPS of programs that use the
system's OpenSSL, with no proxy: curl and python3 straight to a TLS nginx on
loopback, trusting only the origin's own authority. Runs where this process
may load BPF programs (root); elsewhere it is skipped with the reason."""
import getpass
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from cli_e2e_test import summary_rows
from tls_origin import HELLO, JSON, POSTED, TlsOrigin, available

CLI = os.environ["WIRELENS_CLI"]
CURL = shutil.which("curl")
SETPRIV = shutil.which("setpriv")
PYTHON = "/usr/bin/python3"

URLOPEN = """import ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2])
sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], context=context).read())
"""

# HTTP/1.0 with no Host: the URL can only come from the socket's addresses.
NO_HOST = """import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[2])
with context.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1]))), server_hostname="127.0.0.1") as s:
    s.sendall(b"GET /hello HTTP/1.0\\r\\n\\r\\n")
    answer = b""
    while chunk := s.recv(65536):
        answer += chunk
sys.stdout.buffer.write(answer.split(b"\\r\\n\\r\\n", 1)[1])
"""


def start(*args):
    """The monitor with its first status line, or the reason it could not start."""
    proc = subprocess.Popen([CLI, "--ebpf", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    proc.stderr.reconfigure(errors="replace")
    said = []
    reader = threading.Thread(target=lambda: said.extend(proc.stderr), daemon=True)
    reader.start()
    deadline = time.monotonic() + 20
    while not said and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if proc.poll() is not None:
        reader.join(timeout=5)
    return proc, said


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)


def origin_rows(summary, origin):
    """Every program on the machine is captured: only the rows of this origin are ours."""
    return [r for r in summary_rows(summary) if r[3].startswith(origin.url("/"))]


class Ebpf(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-ebpf-")
        self.settings = os.path.join(self.tmp, "empty.ini")
        open(self.settings, "w").close()

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def need_root(self):
        if os.geteuid() != 0:
            self.skipTest("loading BPF programs needs root here")

    def start_capture(self, summary):
        """The monitor capturing into summary, or the test skipped where the probes cannot load."""
        proc, said = start("--settings", self.settings, "--save-summary", summary)
        if proc.poll() is not None:
            self.skipTest("this machine cannot load the eBPF probes: " + "".join(said).strip())
        return proc, said

    @unittest.skipUnless(CURL and available(), "needs curl, openssl and nginx")
    def test_curl_and_python_over_tls_are_rows_with_their_program(self):
        self.need_root()
        summary = os.path.join(self.tmp, "summary.log")
        with TlsOrigin() as origin:
            proc, said = self.start_capture(summary)
            try:
                self.assertIn("capturing TLS of every program", "".join(said))
                curl = lambda *a: subprocess.run([CURL, "-s", "--max-time", "10", "--noproxy", "*", "--cacert",
                                                  origin.ca_file, *a], capture_output=True, timeout=20)
                self.assertEqual(curl(origin.url("/hello")).stdout, HELLO)
                self.assertEqual(curl("--data-binary", "x" * 20000, origin.url("/post")).stdout, POSTED)
                python = subprocess.run([PYTHON, "-c", URLOPEN, origin.url("/json"), origin.ca_file],
                                        capture_output=True, timeout=20)
                self.assertEqual(python.stdout, JSON, python.stderr)
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline:
                    if os.path.exists(summary) and len(origin_rows(summary, origin)) >= 6:
                        break
                    time.sleep(0.05)
            finally:
                stop(proc)
        self.assertEqual(proc.returncode, 0, "".join(said))
        rows = origin_rows(summary, origin)
        # nginx uses the same library: its side of each exchange is a row too.
        # A program gone before its first record is read shows its name, not its path.
        program = lambda r: "python3" if os.path.basename(r[2]).startswith("python3") else os.path.basename(r[2])
        clients = sorted((program(r), r[3], r[5], r[7], r[9]) for r in rows if "nginx" not in r[2])
        base = origin.url("")
        python_name = "python3"
        self.assertEqual(clients, sorted([
            ("curl", base + "/hello", "200 OK", "0", str(len(HELLO))),
            ("curl", base + "/post", "200 OK", "20000", str(len(POSTED))),
            (python_name, base + "/json", "200 OK", "0", str(len(JSON))),
        ]), rows)
        servers = sorted(r[3] for r in rows if "nginx" in r[2])
        self.assertEqual(servers, sorted(base + p for p in ("/hello", "/post", "/json")), rows)
        for row in rows:
            self.assertEqual(row[1], getpass.getuser(), rows)

    @unittest.skipUnless(available(), "needs openssl and nginx")
    def test_a_request_without_host_is_named_by_its_socket_on_both_ends(self):
        self.need_root()
        summary = os.path.join(self.tmp, "summary.log")
        with TlsOrigin() as origin:
            proc, said = self.start_capture(summary)
            try:
                python = subprocess.run([PYTHON, "-c", NO_HOST, str(origin.port), origin.ca_file],
                                        capture_output=True, timeout=20)
                self.assertEqual(python.stdout, HELLO, python.stderr)
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and not (os.path.exists(summary) and
                                                           len(origin_rows(summary, origin)) >= 2):
                    time.sleep(0.05)
            finally:
                stop(proc)
        rows = origin_rows(summary, origin)
        # The client's row from its peer's address, nginx's from its own end.
        self.assertEqual(sorted((os.path.basename(r[2])[:6], r[3], r[5]) for r in rows), [
            ("nginx", origin.url("/hello"), "200 OK"), ("python", origin.url("/hello"), "200 OK")], rows)

    @unittest.skipUnless(CURL and available(), "needs curl, openssl and nginx")
    def test_short_lived_programs_are_named_by_their_path(self):
        self.need_root()
        summary = os.path.join(self.tmp, "summary.log")
        with TlsOrigin() as origin:
            proc, said = self.start_capture(summary)
            try:
                for _ in range(40):
                    done = subprocess.run([CURL, "-s", "--max-time", "10", "--noproxy", "*", "--cacert",
                                           origin.ca_file, origin.url("/hello")], capture_output=True, timeout=20)
                    self.assertEqual(done.stdout, HELLO)
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and not (os.path.exists(summary) and
                                                           len(origin_rows(summary, origin)) >= 80):
                    time.sleep(0.05)
            finally:
                stop(proc)
        programs = [r[2] for r in origin_rows(summary, origin) if "nginx" not in r[2]]
        self.assertEqual(programs, [os.path.realpath(CURL)] * 40)

    @unittest.skipUnless(CURL and available(), "needs curl, openssl and nginx")
    def test_records_the_kernel_could_not_queue_are_counted_and_fail_their_exchange(self):
        self.need_root()
        summary = os.path.join(self.tmp, "summary.log")
        upload = os.path.join(self.tmp, "upload.bin")
        with open(upload, "wb") as f:
            f.write(b"u" * (900 << 10))  # under nginx's limit; 40 of them far more than the kernel's ring holds
        with TlsOrigin() as origin:
            proc, said = self.start_capture(summary)
            try:
                # Stopped, the monitor reads nothing from the ring meanwhile.
                os.kill(proc.pid, signal.SIGSTOP)
                try:
                    posted = subprocess.run([CURL, "-s", "--max-time", "60", "--noproxy", "*", "--cacert",
                                             origin.ca_file, "--data-binary", "@" + upload,
                                             *[origin.url("/post")] * 40], capture_output=True, timeout=90)
                finally:
                    os.kill(proc.pid, signal.SIGCONT)
                self.assertEqual(posted.stdout, POSTED * 40)
                deadline = time.monotonic() + 15
                while time.monotonic() < deadline and not any("; warning: the kernel dropped" in l for l in said):
                    time.sleep(0.1)
            finally:
                stop(proc)
        told = [l for l in said if "; warning: the kernel dropped" in l and "TLS records" in l]
        self.assertTrue(told, "".join(said))
        # Never joined wrongly: what is a row is the right answer (nginx answers before it has read the
        # upload, so a row tells the upload up to the answer); some exchanges failed.
        rows = [r for r in origin_rows(summary, origin) if r[2].endswith("curl")] if os.path.exists(summary) else []
        for row in rows:
            self.assertEqual(row[3], origin.url("/post"), rows)
            self.assertIn((row[5], row[9]), [("200 OK", str(len(POSTED))), ("", "0")], rows)
            self.assertLessEqual(int(row[7]), 900 << 10, rows)
        self.assertLess(len([r for r in rows if r[5] == "200 OK"]), 40, rows)

    @unittest.skipUnless(SETPRIV and os.geteuid() == 0, "needs root and setpriv to take the capabilities away")
    def test_without_the_rights_the_error_names_the_setcap_command(self):
        result = subprocess.run([SETPRIV, "--bounding-set", "-bpf,-perfmon,-sys_admin", CLI, "--ebpf",
                                 "--settings", self.settings, "--duration", "5"],
                                capture_output=True, text=True, timeout=60)
        self.assertNotEqual(result.returncode, 0)
        if "no eBPF capture" in result.stderr:
            self.skipTest(result.stderr.strip())
        self.assertIn("sudo setcap cap_bpf,cap_perfmon=eip " + os.path.realpath(CLI), result.stderr)
        self.assertEqual(len([l for l in result.stderr.splitlines() if "setcap" in l]), 1, result.stderr)

    def test_ebpf_excludes_the_other_sources(self):
        for other in (["--sniff", "lo"], ["--replay", "x.har"], ["--listen", "127.0.0.1:0"]):
            result = subprocess.run([CLI, "--ebpf", *other, "--settings", self.settings], capture_output=True,
                                    text=True, timeout=30)
            self.assertNotEqual(result.returncode, 0, other)
            self.assertIn("--ebpf", result.stderr, other)


if __name__ == "__main__":
    unittest.main()
