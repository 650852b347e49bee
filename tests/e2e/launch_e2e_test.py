"""End to end: wirelens-cli --launch runs real clients (curl, python's urllib)
through its proxy against origins on loopback, plain and HTTPS (nginx with an
authority of its own), with the monitor's authority in a temporary folder.
The clients trust it only through the bundle in their environment, the logs
show the exchanges, the program's exit code comes back, and no trust store
of the system changes."""
import getpass
import glob
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import tls_origin
from origin_server import Origin
from tls_origin import HELLO, JSON, POSTED, TlsOrigin

CLI = os.environ["WIRELENS_CLI"]
CURL = shutil.which("curl")
WGET = shutil.which("wget")
NODE = shutil.which("node")
CHROMIUM = shutil.which("chromium") or shutil.which("google-chrome")
SYSTEM_STORES = ["/etc/ssl/certs", "/usr/local/share/ca-certificates"]


def store_snapshot():
    """Names, sizes and times of everything in the system's trust folders."""
    seen = {}
    for root in SYSTEM_STORES:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                seen[path] = (st.st_size, st.st_mtime_ns)
    return seen


def node_reads_proxy_variables():
    """NODE_USE_ENV_PROXY is read from node 22.21 and 24.5 on."""
    if not NODE:
        return False
    version = subprocess.run([NODE, "--version"], capture_output=True, text=True).stdout.strip().lstrip("v")
    major, minor = (int(part) for part in version.split(".")[:2])
    return (major, minor) >= (24, 5) or (major == 22 and minor >= 21)


def summary_rows(path):
    with open(path, encoding="latin-1", newline="") as f:
        lines = f.read().split("\r\n")
    return [line.split(" | ") for line in lines[1:-1]]


class LaunchCase(unittest.TestCase):
    """A temporary folder, the monitor's command line and its environment."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="wl-launch-")
        self.ca_dir = os.path.join(self.tmp, "ca")
        self.settings = os.path.join(self.tmp, "empty.ini")
        open(self.settings, "w").close()
        self.summary = os.path.join(self.tmp, "summary.log")
        self.all = os.path.join(self.tmp, "all.log")
        # The monitor and its program run as a user whose home is empty: an NSS
        # database appearing there would be a trust step nobody asked for.
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)
        self.env = {k: v for k, v in os.environ.items() if k.lower() not in ("no_proxy", "http_proxy", "https_proxy")}
        self.run_dir = os.path.join(self.tmp, "run")
        os.mkdir(self.run_dir, 0o700)
        self.env.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_RUNTIME_DIR=self.run_dir)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def monitor_args(self, *extra):
        return [CLI, "--listen", "127.0.0.1:0", "--settings", self.settings, "--ca-dir", self.ca_dir, "--quiet",
                "--save-summary", self.summary, "--save-all", self.all, *extra]

    def launch(self, *program, extra=()):
        return subprocess.run(self.monitor_args(*extra, "--launch", "--", *program), env=self.env,
                              capture_output=True, timeout=60)

    def read_all(self):
        with open(self.all, "rb") as f:
            return f.read()


class LaunchEndToEnd(LaunchCase):
    def test_plain_http_is_captured_and_attributed_to_the_launched_program(self):
        with Origin() as origin:
            url = "127.0.0.1:%d/plain" % origin.port  # plain http is listed without a scheme
            run = self.launch(CURL, "-s", "--max-time", "20", "http://" + url)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"hello world\n")
        rows = summary_rows(self.summary)
        self.assertEqual([(row[2], row[3], row[5]) for row in rows], [(CURL, url, "200 OK")])
        self.assertEqual(rows[0][1], getpass.getuser())

    def test_the_programs_exit_code_comes_back(self):
        cases = [(["sh", "-c", "exit 0"], 0), (["sh", "-c", "exit 3"], 3),
                 (["sh", "-c", "kill -TERM $$"], 128 + signal.SIGTERM), (["wirelens-no-such-program"], 2)]
        for program, code in cases:
            with self.subTest(program=program):
                run = self.launch(*program)
                self.assertEqual(run.returncode, code, run.stderr)

    def test_a_stop_signal_goes_to_the_program_and_its_exit_ends_the_monitor(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                program = ("import signal, sys, time\n"
                           "signal.signal(signal.%s, lambda *a: sys.exit(5))\n"
                           "print('ready', flush=True)\n"
                           "time.sleep(30)\n" % sig.name)
                proc = subprocess.Popen(self.monitor_args("--launch", "--", sys.executable, "-c", program),
                                        env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    self.assertEqual(proc.stdout.readline(), b"ready\n")
                    proc.send_signal(sig)
                    _, err = proc.communicate(timeout=20)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, 5, err)


# Run by the monitor: lists the descriptors it was given, then, holding a
# kept-alive exchange through the proxy open, those of the monitor (its
# parent) that a program it started would inherit.
DESCRIPTOR_PROBE = """
import http.client, os, sys, urllib.parse
def given():
    found = []
    for fd in range(1024):
        try:
            os.fstat(fd)
            found.append(fd)
        except OSError:
            pass
    return found
mine = given()
proxy = urllib.parse.urlsplit(os.environ["http_proxy"])
conn = http.client.HTTPConnection(proxy.hostname, proxy.port, timeout=20)
conn.request("GET", sys.argv[1])
body = conn.getresponse().read()
inheritable = []
folder = "/proc/%d/fdinfo" % os.getppid()
for name in os.listdir(folder):
    try:
        with open(os.path.join(folder, name)) as info:
            flags = int(info.read().split("flags:")[1].split()[0], 8)
        target = os.readlink("/proc/%d/fd/%s" % (os.getppid(), name))
    except (OSError, IndexError):
        continue  # closed meanwhile
    if not flags & os.O_CLOEXEC:
        inheritable.append((int(name), target))
print(repr((mine, sorted(inheritable), body)))
"""


class LaunchDescriptors(LaunchCase):
    def test_the_program_gets_only_standard_streams_and_the_monitor_keeps_nothing_inheritable(self):
        with Origin() as origin:
            run = self.launch(sys.executable, "-c", DESCRIPTOR_PROBE, "http://127.0.0.1:%d/plain" % origin.port)
        self.assertEqual(run.returncode, 0, run.stderr)
        mine, inheritable, body = eval(run.stdout.decode())
        self.assertEqual(body, b"hello world\n")
        self.assertEqual(mine, [0, 1, 2])
        # The monitor's standard streams are its caller's to share.
        self.assertEqual([fd for fd in inheritable if fd[0] > 2], [])

    def test_a_child_that_outlives_the_program_does_not_keep_the_port(self):
        run = self.launch("sh", "-c", 'sleep 60 >/dev/null 2>&1 & echo $! "$http_proxy"')
        self.assertEqual(run.returncode, 0, run.stderr)
        pid, proxy = run.stdout.decode().split()
        try:
            address = proxy.rsplit("/", 1)[1]
            args = [arg if arg != "127.0.0.1:0" else address for arg in self.monitor_args("--launch", "--", "true")]
            again = subprocess.run(args, env=self.env, capture_output=True, timeout=60)
            self.assertEqual(again.returncode, 0, again.stderr)
        finally:
            os.kill(int(pid), signal.SIGKILL)


@unittest.skipUnless(tls_origin.available(), "nginx or openssl missing")
class LaunchHttpsEndToEnd(LaunchCase):
    def setUp(self):
        super().setUp()
        self.stores_before = store_snapshot()
        self.origin = TlsOrigin().__enter__()

    def tearDown(self):
        self.origin.__exit__()
        self.assertEqual(store_snapshot(), self.stores_before, "a system trust store changed")
        self.assertFalse(os.path.exists(os.path.join(self.home, ".pki")))
        super().tearDown()

    def launch_tls(self, *program):
        # The proxy does not know the test origin's authority.
        return self.launch(*program, extra=["--upstream-insecure"])

    def test_curl_reads_https_through_the_proxy_and_the_log_holds_it(self):
        hello, post = self.origin.url("/hello"), self.origin.url("/post")
        run = self.launch_tls(CURL, "-sS", "--fail", "--max-time", "20", hello, "--next", "-sS", "--fail",
                              "--max-time", "20", "--data-binary", "secret=42", post)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, HELLO + POSTED)
        rows = summary_rows(self.summary)
        self.assertEqual([(row[2], row[3], row[5]) for row in rows], [(CURL, hello, "200 OK"), (CURL, post, "200 OK")])
        log = self.read_all()
        for text in (HELLO, POSTED, b"POST /post HTTP/1.1", b"secret=42"):
            self.assertIn(text, log)

    def test_python_urllib_reads_https_through_the_proxy(self):
        program = ("import sys, urllib.request\n"
                   "sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=20).read())\n")
        run = self.launch_tls(sys.executable, "-c", program, self.origin.url("/json"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, JSON)
        rows = summary_rows(self.summary)
        self.assertEqual([(row[3], row[4]) for row in rows], [(self.origin.url("/json"), "application/json")])
        self.assertIn(JSON, self.read_all())

    def test_a_failing_https_program_passes_its_code_and_its_exchange_is_kept(self):
        run = self.launch_tls(CURL, "-s", "--fail", "--max-time", "20", self.origin.url("/missing"))
        self.assertEqual(run.returncode, 22, run.stderr)  # curl's code for an HTTP error with --fail
        self.assertEqual([row[5] for row in summary_rows(self.summary)], ["404 Not Found"])

    def test_without_the_bundle_the_program_does_not_trust_the_proxy(self):
        # The same curl told to use only the system's roots refuses our leaf:
        # trust comes from the launch environment, not from a changed system.
        run = self.launch_tls(CURL, "-s", "--max-time", "20", "--cacert", "/etc/ssl/certs/ca-certificates.crt",
                              self.origin.url("/hello"))
        self.assertEqual(run.returncode, 60, run.stderr)  # peer certificate cannot be authenticated

    def test_ca_path_prints_the_certificate_the_bundle_holds(self):
        self.launch_tls("true")
        paths = set()
        for _ in range(2):
            run = subprocess.run([CLI, "--ca-dir", self.ca_dir, "--ca-path"], env=self.env, capture_output=True,
                                 timeout=30)
            self.assertEqual(run.returncode, 0, run.stderr)
            paths.add(run.stdout.decode().strip())
        self.assertEqual(len(paths), 1)
        path = paths.pop()
        self.assertTrue(path.startswith(self.ca_dir + os.sep), path)
        bundles = glob.glob(os.path.join(self.run_dir, "wirelens", "bundle-*.pem"))
        self.assertEqual(len(bundles), 1, bundles)
        self.assertEqual(stat.S_IMODE(os.stat(bundles[0]).st_mode), 0o644)
        with open(path, "rb") as ours, open(bundles[0], "rb") as bundle:
            self.assertTrue(bundle.read().endswith(ours.read()))

    def test_the_authoritys_folder_is_only_read(self):
        self.assertEqual(self.launch_tls("true").returncode, 0)
        os.chmod(self.ca_dir, 0o500)
        try:
            run = self.launch_tls(CURL, "-sS", "--max-time", "20", self.origin.url("/hello"))
        finally:
            os.chmod(self.ca_dir, 0o700)
        self.assertEqual((run.returncode, run.stdout), (0, HELLO), run.stderr)
        self.assertEqual(sorted(os.listdir(self.ca_dir)), ["ca.key", "ca.pem"])

    def test_wget_reads_https_through_the_proxy_with_the_users_settings_kept(self):
        # GnuTLS reads no SSL_CERT_FILE: wget trusts us through its WGETRC.
        with open(os.path.join(self.home, ".wgetrc"), "w") as f:
            f.write("header = X-From-Wgetrc: kept\n")
        run = self.launch_tls(WGET, "-q", "-O", "-", "--timeout=20", "--tries=1", self.origin.url("/hello"))
        self.assertEqual((run.returncode, run.stdout), (0, HELLO), run.stderr)
        rows = summary_rows(self.summary)
        self.assertEqual([(row[2], row[3], row[5]) for row in rows], [(WGET, self.origin.url("/hello"), "200 OK")])
        self.assertIn(b"X-From-Wgetrc: kept", self.read_all())

    @unittest.skipUnless(node_reads_proxy_variables(), "node missing or older than 22.21 / 24.5")
    def test_node_reads_https_through_the_proxy(self):
        program = ("require('https').get(process.argv[1], r => r.pipe(process.stdout))"
                   ".on('error', e => { console.error(e.message); process.exit(1); });")
        run = self.launch_tls(NODE, "-e", program, self.origin.url("/hello"))
        self.assertEqual((run.returncode, run.stdout), (0, HELLO), run.stderr)
        self.assertEqual([row[3] for row in summary_rows(self.summary)], [self.origin.url("/hello")])

    @unittest.skipUnless(CHROMIUM, "chromium missing")
    def test_chromium_reads_https_through_the_proxy(self):
        run = self.launch_tls(CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                              self.origin.url("/hello"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(HELLO.strip(), run.stdout)
        self.assertIn(self.origin.url("/hello"), [row[3] for row in summary_rows(self.summary)])

    def test_monitors_making_one_new_authority_at_once_all_use_it(self):
        for round in range(10):
            ca_dir = os.path.join(self.tmp, "race-%d" % round)
            procs = [subprocess.Popen([CLI, "--ca-dir", ca_dir, "--ca-path"], env=self.env, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE) for _ in range(2)]
            results = [proc.communicate(timeout=30) + (proc.returncode,) for proc in procs]
            for out, err, code in results:
                self.assertEqual((code, err), (0, b""), "round %d" % round)
                self.assertEqual(out.decode().strip(), os.path.join(ca_dir, "ca.pem"))
            self.assertEqual(sorted(os.listdir(ca_dir)), ["ca.key", "ca.pem"])

    def test_ca_path_in_an_unusable_folder_fails_with_a_reason(self):
        blocker = os.path.join(self.tmp, "file")
        open(blocker, "w").close()
        run = subprocess.run([CLI, "--ca-dir", os.path.join(blocker, "ca"), "--ca-path"], env=self.env,
                             capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertIn(b"wirelens-cli: ", run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
