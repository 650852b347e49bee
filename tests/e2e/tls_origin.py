"""An HTTPS origin on loopback for the end-to-end tests: nginx with a
certificate for 127.0.0.1 and localhost from an origin authority of its own,
made with openssl in a temporary folder. Nothing is added to any trust store;
clients that should trust the origin are given ca_file."""
import os
import shutil
import subprocess
import tempfile

from https_origin import NGINX, free_port, make_pki, wait_port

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
    ssl_certificate {dir}/server.pem;
    ssl_certificate_key {dir}/server.key;
    location = /hello {{ default_type text/plain; return 200 "{hello}"; }}
    location = /json {{ default_type application/json; return 200 '{json}'; }}
    location = /post {{ default_type text/plain; client_body_in_single_buffer on; return 200 "{posted}"; }}
    location = /missing {{ return 404; }}
  }}
}}
"""


def available():
    return OPENSSL is not None and os.access(NGINX, os.X_OK)


class TlsOrigin:
    """with TlsOrigin() as origin: origin.url("/hello"), origin.ca_file."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wl-tls-origin-")
        self.port = free_port()
        make_pki(self.dir)
        self.ca_file = os.path.join(self.dir, "ca.pem")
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
        try:
            wait_port(self.port, self.proc)
        except AssertionError:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
