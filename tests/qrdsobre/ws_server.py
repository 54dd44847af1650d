#!/usr/bin/python3
"""Loopback peers of the about dialog's tests.

- The provisioning web service: HTTPS, requires a client certificate issued
  by the test CA, reads the form field "data" the way the vendor's service
  does (form decoding, then removal of the backslashes, then JSON) and
  answers by the call name "m" from <root>/answers.json:
  {"get_psk": {"status": 200, "body": "..."}, ...}; a call missing there gets
  200 and "{}". Every raw body is appended to <root>/requests.log and the
  decoded "m" and "u" to <root>/decoded.log, one line each.
- A file server (HTTPS, no client certificate): GET /cnf/<name> answers the
  file <root>/files/<name> with 200, or 404 with "not found".
- Three TCP endpoints: one that accepts, one that refuses (bound but never
  listening, so the port stays ours), and one whose backlog is full so that
  a connection is never made.
Ports go to <root>/ports as shell assignments once everything listens.
"""
import json
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root, ca, cert, key = sys.argv[1:5]
lock = threading.Lock()


def stripslashes(text):
    return re.sub(r"\\(.)", r"\1", text, flags=re.S)


def append(name, line):
    with lock, open(os.path.join(root, name), "ab") as f:
        f.write(line + b"\n")


class Service(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = body.encode("latin-1")
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        append("requests.log", raw)
        name, user = "?", "?"
        try:
            form = urllib.parse.parse_qs(raw.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
            request = json.loads(stripslashes(form["data"][0]))
            name, user = request.get("m", "?"), request.get("u", "?")
        except Exception as error:  # the test sees "?" for a body it cannot read
            sys.stderr.write("undecodable body: %r (%s)\n" % (raw, error))
        append("decoded.log", ("%s|%s" % (name, user)).encode("latin-1", "replace"))
        answers = {}
        path = os.path.join(root, "answers.json")
        if os.path.exists(path):
            with open(path, "rb") as f:
                answers = json.loads(f.read().decode("latin-1"))
        reply = answers.get(name, {"status": 200, "body": "{}"})
        self.answer(reply["status"], reply["body"])

    def do_GET(self):
        match = re.fullmatch(r"/cnf/([A-Za-z0-9_.-]+)", self.path)
        path = os.path.join(root, "files", match.group(1)) if match else None
        if path and os.path.isfile(path):
            with open(path, "rb") as f:
                self.answer(200, f.read().decode("latin-1"))
        else:
            self.answer(404, "not found")


def https_server(require_client):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if require_client:
        context.load_verify_locations(ca)
        context.verify_mode = ssl.CERT_REQUIRED
    server = ThreadingHTTPServer(("127.0.0.1", 0), Service)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def open_endpoint():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def serve():
        while True:
            conn, _ = listener.accept()
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1], listener


def refusing_endpoint():
    bound = socket.socket()
    bound.bind(("127.0.0.1", 0))
    return bound.getsockname()[1], bound


def silent_endpoint():
    # A listener that never accepts, with its backlog filled: further
    # connection requests are dropped and never answered.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(3):
        filler = socket.socket()
        filler.setblocking(False)
        try:
            filler.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    time.sleep(0.3)
    return port, (listener, fillers)


ws_port = https_server(True)
file_port = https_server(False)
open_port, keep_open = open_endpoint()
silent_port, keep_silent = silent_endpoint()
closed, keep_refusing = refusing_endpoint()
with open(os.path.join(root, "ports.tmp"), "w") as f:
    f.write("WS_PORT=%d\nFILE_PORT=%d\nOPEN_PORT=%d\nCLOSED_PORT=%d\nSILENT_PORT=%d\n"
            % (ws_port, file_port, open_port, closed, silent_port))
os.rename(os.path.join(root, "ports.tmp"), os.path.join(root, "ports"))
while True:
    time.sleep(3600)
