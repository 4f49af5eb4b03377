#!/usr/bin/env python3
"""A small HTTPS server for the updater tests.

Usage: https_server.py CERT KEY ROOT
Binds 127.0.0.1 on a port the system picks, prints that port on one line, then serves the files
under ROOT until it is killed. Besides plain files it knows:
  /redirect/NAME       302 to https://<the request's Host>/NAME
  /to-http/NAME        302 to http://<the request's Host>/NAME
  /unsized/NAME        NAME's bytes without a Content-Length (the connection closes at the end)
"""
import http.server
import os
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        host = self.headers.get("Host", "localhost")
        for prefix, scheme in (("/redirect/", "https"), ("/to-http/", "http")):
            if self.path.startswith(prefix):
                self.send_response(302)
                self.send_header("Location", f"{scheme}://{host}/{self.path[len(prefix):]}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        if self.path.startswith("/unsized/"):
            name = os.path.join(self.directory, self.path[len("/unsized/"):])
            with open(name, "rb") as f:
                data = f.read()
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            return
        super().do_GET()


def main():
    cert, key, root = sys.argv[1:4]
    handler = lambda *a, **kw: Handler(*a, directory=root, **kw)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
