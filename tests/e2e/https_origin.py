"""HTTPS origins on loopback for the end-to-end tests: an origin authority and
certificates made with the openssl command, and nginx with a private config."""
import getpass
import grp
import os
import shutil
import socket
import subprocess
import time

# /usr/sbin is not on every user's PATH.
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"

PAGE = b"<html><body>" + b"Read inside the tunnel. " * 300 + b"</body></html>\n"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=30)


def make_pki(folder):
    """An origin authority (ca.pem), a server certificate it signed for
    127.0.0.1 and localhost (server.pem), and a self-signed one nobody trusts
    (rogue.pem); keys beside them."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test Origin CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign", cwd=folder)
    openssl("req", "-new", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost", cwd=folder)
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext", cwd=folder)
    openssl("req", "-x509", *ec, "-keyout", "rogue.key", "-out", "rogue.pem", "-days", "2", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", cwd=folder)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise AssertionError("nginx exited: %s" % proc.stderr.read())
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("nginx did not listen on %d" % port)


class Nginx:
    """nginx in the foreground with two HTTPS servers: `port` with the
    authority's certificate (/plain, /page gzip-coded for clients that ask,
    /post), and `rogue_port` with the self-signed one."""

    def __init__(self, folder, body=b"hello tls\n"):
        self.folder = folder
        make_pki(folder)
        www = os.path.join(folder, "www")
        os.makedirs(www)
        with open(os.path.join(www, "plain"), "wb") as f:
            f.write(body)
        with open(os.path.join(www, "page"), "wb") as f:
            f.write(PAGE)
        self.port, self.rogue_port = free_port(), free_port()
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write(self.config(www))
        self.proc = subprocess.Popen([NGINX, "-p", folder, "-c", conf, "-e", os.path.join(folder, "error.log"),
                                      "-g", "daemon off;"], stderr=subprocess.PIPE, text=True)
        wait_port(self.port, self.proc)
        wait_port(self.rogue_port, self.proc)

    def config(self, www):
        f = self.folder
        # Run as the current user: root's workers would otherwise become nobody.
        user = "user %s %s;" % (getpass.getuser(), grp.getgrgid(os.getgid()).gr_name) if os.geteuid() == 0 else ""
        server = """
  server {
    listen 127.0.0.1:%d ssl;
    ssl_certificate %s/%s.pem;
    ssl_certificate_key %s/%s.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root %s;
    default_type text/plain;
    location = /post { return 200 "posted\\n"; }
  }"""
        return """%s
worker_processes 1;
pid %s/nginx.pid;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path %s/body;
  proxy_temp_path %s/proxy;
  fastcgi_temp_path %s/fastcgi;
  uwsgi_temp_path %s/uwsgi;
  scgi_temp_path %s/scgi;
  gzip on;
  gzip_types text/plain;
  gzip_min_length 0;
%s
%s
}
""" % (user, f, f, f, f, f, f, server % (self.port, f, "server", f, "server", www),
       server % (self.rogue_port, f, "rogue", f, "rogue", www))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
