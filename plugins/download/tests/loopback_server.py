#!/usr/bin/env python3
"""A loopback HTTP (or HTTPS) server for the tests of the HTTP code.

Listens on 127.0.0.1 at a free port, prints "PORT <n>" once it listens, and
records every request it receives into the record folder as <n>.head (the
request line and the headers) and <n>.body (the body), before answering.

Paths:
  /status/<code>    answers <code> with the body "answer <code>"
  /echo             answers 200 with the request's body
  /bytes/<n>        answers 200 with n bytes (Content-Length given)
  /stream/<n>       answers 200 with n bytes, the end marked by closing
  /redirect?to=URL  answers 302 pointing at URL
  /silent           reads the request and never answers
  /files/<name>     answers the file from the files folder (404 if missing)
  anything else     answers 200 with "ok"
"""
import argparse
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--record", required=True)
parser.add_argument("--files", default="")
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
args = parser.parse_args()

lock = threading.Lock()
count = [0]


def pattern(n):
    block = bytes(range(256))
    return (block * (n // 256 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *_):
        pass

    def record(self, body):
        with lock:
            n = count[0]
            count[0] += 1
        base = os.path.join(args.record, "%04d" % n)
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".tmp", "w", encoding="latin-1") as f:
            f.write("%s %s\n" % (self.command, self.path))
            for key, value in self.headers.items():
                f.write("%s: %s\n" % (key, value))
        os.rename(base + ".tmp", base + ".head")

    def answer(self, status, body, kind="text/html", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] == "status" and len(parts) > 1:
            code = int(parts[1])
            self.answer(code, b"answer %d" % code)
        elif parts[0] == "echo":
            self.answer(200, body, "application/octet-stream")
        elif parts[0] == "bytes" and len(parts) > 1:
            self.answer(200, pattern(int(parts[1])), "application/octet-stream")
        elif parts[0] == "stream" and len(parts) > 1:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            left = int(parts[1])
            while left > 0:
                piece = min(left, 65536)
                self.wfile.write(pattern(piece))
                left -= piece
        elif parts[0] == "redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.answer(302, b"", extra=[("Location", to)])
        elif parts[0] == "silent":
            time.sleep(120)
        elif parts[0] == "files" and len(parts) > 1 and args.files:
            path = os.path.join(args.files, os.path.basename(parts[1]))
            try:
                with open(path, "rb") as f:
                    data = f.read()
                self.answer(200, data, "text/xml")
            except OSError:
                self.answer(404, b"<html>not found</html>")
        else:
            self.answer(200, b"ok")

    do_GET = handle_any
    do_POST = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that gave up (a refused certificate, a time-out)


server = Server(("127.0.0.1", 0), Handler)
if args.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls[0], args.tls[1])
    # The handshake on the handler's thread: a client that never finishes it
    # must not hold up accepting the next one.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print("PORT %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
sys.exit(0)
