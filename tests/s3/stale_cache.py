#!/usr/bin/env python3
"""A caching HTTPS proxy in front of an origin, as a CDN's edge with a stale copy.

    stale_cache.py <upstream URL> <upstream CA> <cert> <key> [<path>=<seconds>]...

Answers GET on 127.0.0.1 at a free port, printed as "listening on <port>". A path
named with seconds is kept, once fetched, for that long whatever the origin serves
meanwhile; every other path is fetched from the upstream each time.
"""
import http.server
import ssl
import sys
import threading
import time
import urllib.error
import urllib.request


def main():
    upstream, upstream_ca, cert, key = sys.argv[1:5]
    held = {}
    for rule in sys.argv[5:]:
        path, seconds = rule.rsplit("=", 1)
        held[path] = float(seconds)
    client = ssl.create_default_context(cafile=upstream_ca)
    cache = {}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with lock:
                kept = cache.get(self.path)
            if kept and time.monotonic() - kept[0] < held[self.path]:
                status, kind, body = kept[1:]
            else:
                try:
                    with urllib.request.urlopen(upstream + self.path, context=client) as answer:
                        status, kind, body = answer.status, answer.headers.get("Content-Type", ""), answer.read()
                except urllib.error.HTTPError as error:
                    status, kind, body = error.code, "text/plain", error.read()
                if self.path in held:
                    with lock:
                        cache[self.path] = (time.monotonic(), status, kind, body)
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    print("listening on", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
