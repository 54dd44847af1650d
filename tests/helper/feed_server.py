#!/usr/bin/env python3
"""The helper feed's web server on 127.0.0.1 over HTTPS: serves the files of
a folder, appends each request's path to a log (one line, flushed at once)
and writes its port to a file once it listens. The same folder is also
served over plain HTTP (port in <port file>.http, log lines "plain <path>"),
for what must never be fetched without TLS.
Usage: feed_server.py <site folder> <request log> <port file> <cert> <key>"""
import http.server
import os
import ssl
import sys

site, log, port_file, cert, key = sys.argv[1:6]


import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    prefix = ""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=site, **kwargs)

    def do_GET(self):
        with open(log, "a") as out:
            out.write(self.prefix + self.path + "\n")
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


class PlainHandler(Handler):
    prefix = "plain "


plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainHandler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
with open(port_file + ".http", "w") as out:
    out.write(str(plain.server_address[1]))
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
