#!/usr/bin/python3
"""A loopback stand-in for the web service that hands out notices, for runs of the desktop
program on a virtual display.

Answers every POST with one reply (by default a notice of 480 x 320 with a small page) and
writes the request bodies to standard error. The kernel chooses the port; it is written to the
port file once the server listens. Point the program's web-host setting ("Web/Host") at
http://127.0.0.1:PORT.
"""
import argparse
import http.server
import os
import socketserver
import sys

DEFAULT_REPLY = (
    "1" "2024-05-06 07:08:09" "[480*320]"
    "<!DOCTYPE html><html><body><h3>Brisklyn notice</h3>"
    "<p>A notice from the test service.</p>"
    '<p><a href="app:OK">Close</a></p></body></html>'
)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--reply", default=DEFAULT_REPLY)
    args = parser.parse_args()
    reply = args.reply.encode("utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            sys.stderr.write(f"{self.path} {body.decode('utf-8', 'replace')}\n")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *_):
            pass

    class Server(http.server.HTTPServer):
        def server_bind(self):
            # HTTPServer would look its own name up in the DNS first.
            socketserver.TCPServer.server_bind(self)
            self.server_name, self.server_port = self.server_address[:2]

    server = Server(("127.0.0.1", 0), Handler)
    # Whole or not at all: whoever waits for the file reads the port at once.
    with open(args.port_file + ".part", "w", encoding="ascii") as out:
        out.write(f"{server.server_address[1]}\n")
    os.replace(args.port_file + ".part", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
