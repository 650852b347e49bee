"""An HTTPS origin on loopback for the end-to-end tests: nginx with a
certificate for 127.0.0.1 and localhost from an origin authority of its own,
made with openssl in a temporary folder. Nothing is added to any trust store;
clients that should trust the origin are given ca_file."""
import os
import shutil
import socket
import subprocess
import tempfile
import time

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
OPENSSL = shutil.which("openssl")

HELLO = b"hello over tls\n"
JSON = b'{"secure": true, "items": [1, 2, 3]}\n'
POSTED = b"posted over tls\n"

CONF = """
worker_processes 1;
{user}
error_log {dir}/error.log;
pid {dir}/nginx.pid;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  server {{
    listen 127.0.0.1:{port} ssl;
    server_name localhost;
    ssl_certificate {dir}/origin.crt;
    ssl_certificate_key {dir}/origin.key;
    location = /hello {{ default_type text/plain; return 200 "{hello}"; }}
    location = /json {{ default_type application/json; return 200 '{json}'; }}
    location = /post {{ default_type text/plain; client_body_in_single_buffer on; return 200 "{posted}"; }}
    location = /missing {{ return 404; }}
  }}
}}
"""


def _run(*args):
    subprocess.run(args, check=True, capture_output=True, timeout=60)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _make_certificates(folder):
    ca_key, ca_crt = os.path.join(folder, "origin-ca.key"), os.path.join(folder, "origin-ca.crt")
    key, csr, crt = (os.path.join(folder, name) for name in ("origin.key", "origin.csr", "origin.crt"))
    ext = os.path.join(folder, "origin.ext")
    _run(OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", ca_key, "-out", ca_crt, "-days", "2", "-subj", "/CN=Wirelens test origin CA",
         "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _run(OPENSSL, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    _run(OPENSSL, "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
         "-out", crt, "-days", "2", "-extfile", ext)
    return ca_crt


def available():
    return OPENSSL is not None and os.access(NGINX, os.X_OK)


class TlsOrigin:
    """with TlsOrigin() as origin: origin.url("/hello"), origin.ca_file."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wl-tls-origin-")
        self.port = _free_port()
        self.ca_file = _make_certificates(self.dir)
        user = "user root root;" if os.geteuid() == 0 else ""
        with open(os.path.join(self.dir, "nginx.conf"), "w") as f:
            f.write(CONF.format(dir=self.dir, port=self.port, user=user, hello=HELLO.decode().replace("\n", "\\n"),
                                json=JSON.decode().replace("\n", "\\n"), posted=POSTED.decode().replace("\n", "\\n")))
        self.proc = None

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (self.port, path)

    def __enter__(self):
        self.proc = subprocess.Popen([NGINX, "-p", self.dir, "-c", os.path.join(self.dir, "nginx.conf"),
                                      "-g", "daemon off;"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("nginx did not start: " + self.proc.stderr.read().decode(errors="replace"))
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                time.sleep(0.05)
        self.__exit__()
        raise RuntimeError("nginx did not listen on port %d" % self.port)

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
