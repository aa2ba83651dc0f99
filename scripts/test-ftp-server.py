#!/usr/bin/python3
"""Loopback FTP, FTPS and proxy servers for the FTP client tests.

Serves one user from a folder: plain FTP with optional AUTH TLS on one port, implicit TLS on a
second, and a proxy on a third that speaks HTTP CONNECT (Basic authentication), SOCKS4 (user id)
and SOCKS5 (user name and password) and only connects to loopback addresses. Every port is chosen
by the kernel; they are written to the ports file once all servers listen.
"""
import argparse
import base64
import os
import select
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer


class ImplicitTlsHandler(TLS_FTPHandler):
    """TLS from the first byte: the handshake comes before the greeting."""

    def handle(self):
        self.secure_connection(self.ssl_context)
        super().handle()


def make_handler(base, args, authorizer):
    handler = type("Handler", (base,), {})
    handler.authorizer = authorizer
    handler.certfile = args.cert
    handler.keyfile = args.key
    handler.banner = "brisklyn test FTP server"
    handler.permit_foreign_addresses = False
    handler.timeout = 60
    return handler


# ---- proxy ------------------------------------------------------------------------------------

def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("short read")
        data += chunk
    return data


def recv_until(sock, marker, limit=8192):
    data = b""
    while marker not in data:
        chunk = sock.recv(1)
        if not chunk or len(data) > limit:
            raise ConnectionError("short read")
        data += chunk
    return data


def loopback_target(host, port):
    try:
        addr = socket.gethostbyname(host)
    except OSError:
        return None
    if not addr.startswith("127."):
        return None
    try:
        return socket.create_connection((addr, port), timeout=10)
    except OSError:
        return None


def relay(a, b):
    a.settimeout(None)
    b.settimeout(None)
    socks = [a, b]
    try:
        while True:
            ready, _, _ = select.select(socks, [], [], 120)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return


def serve_socks4(client, args):
    head = recv_exact(client, 7)  # version byte already read
    cmd, port, ip = head[0], int.from_bytes(head[1:3], "big"), socket.inet_ntoa(head[3:7])
    userid = recv_until(client, b"\0")[:-1].decode("latin-1")
    if cmd != 1 or userid != args.proxy_user:
        client.sendall(b"\0\x5b" + b"\0" * 6)
        return None
    target = loopback_target(ip, port)
    client.sendall(b"\0" + (b"\x5a" if target else b"\x5b") + b"\0" * 6)
    return target


def serve_socks5(client, args):
    methods = recv_exact(client, recv_exact(client, 1)[0])
    if 2 not in methods:
        client.sendall(b"\x05\xff")
        return None
    client.sendall(b"\x05\x02")
    recv_exact(client, 1)
    user = recv_exact(client, recv_exact(client, 1)[0]).decode("latin-1")
    password = recv_exact(client, recv_exact(client, 1)[0]).decode("latin-1")
    if user != args.proxy_user or password != args.proxy_password:
        client.sendall(b"\x01\x01")
        return None
    client.sendall(b"\x01\x00")
    ver, cmd, _, atyp = recv_exact(client, 4)
    if atyp == 1:
        host = socket.inet_ntoa(recv_exact(client, 4))
    elif atyp == 3:
        host = recv_exact(client, recv_exact(client, 1)[0]).decode("latin-1")
    else:
        client.sendall(b"\x05\x08\x00\x01" + b"\0" * 6)
        return None
    port = int.from_bytes(recv_exact(client, 2), "big")
    target = loopback_target(host, port) if cmd == 1 else None
    client.sendall(b"\x05" + (b"\x00" if target else b"\x05") + b"\x00\x01" + b"\0" * 6)
    return target


def serve_http(client, first, args):
    request = first + recv_until(client, b"\r\n\r\n")
    lines = request.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    expected = "Basic " + base64.b64encode(
        (args.proxy_user + ":" + args.proxy_password).encode()).decode()
    auth = [l.split(":", 1)[1].strip() for l in lines[1:] if l.lower().startswith("proxy-authorization:")]
    if len(parts) != 3 or parts[0] != "CONNECT":
        client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
        return None
    if auth != [expected]:
        client.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                       b"Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n")
        return None
    host, _, port = parts[1].rpartition(":")
    target = loopback_target(host.strip("[]"), int(port))
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n" if target
                   else b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
    return target


def serve_proxy_client(client, args):
    target = None
    try:
        client.settimeout(30)
        first = recv_exact(client, 1)
        if first == b"\x04":
            target = serve_socks4(client, args)
        elif first == b"\x05":
            target = serve_socks5(client, args)
        else:
            target = serve_http(client, first, args)
        if target:
            relay(client, target)
    except (OSError, ValueError, ConnectionError):
        pass
    finally:
        client.close()
        if target:
            target.close()


def run_proxy(listener, args):
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve_proxy_client, args=(client, args), daemon=True).start()


# ---- main -------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser()
    for name in ("root", "user", "password", "cert", "key", "ports", "proxy-user", "proxy-password"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    ioloop = IOLoop()
    plain = FTPServer(("127.0.0.1", 0), make_handler(TLS_FTPHandler, args, authorizer), ioloop)
    implicit = FTPServer(("127.0.0.1", 0), make_handler(ImplicitTlsHandler, args, authorizer), ioloop)

    proxy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    proxy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    proxy.bind(("127.0.0.1", 0))
    proxy.listen(16)
    threading.Thread(target=run_proxy, args=(proxy, args), daemon=True).start()

    tmp = args.ports + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d %d\n" % (plain.address[1], implicit.address[1], proxy.getsockname()[1]))
    os.rename(tmp, args.ports)
    ioloop.loop(timeout=1, blocking=True)


if __name__ == "__main__":
    sys.exit(main())
