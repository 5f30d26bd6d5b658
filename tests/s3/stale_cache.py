#!/usr/bin/env python3
"""A caching HTTPS proxy in front of an origin, as a CDN's edge with a stale copy.

    stale_cache.py <upstream URL> <upstream CA> <cert> <key> [<path>=<hold>]...

Answers GET on 127.0.0.1 at a free port, printed as "listening on <port>". A path
named with a hold is kept, once fetched, whatever the origin serves meanwhile: for
that many seconds, or with "until:<file>" until that file exists (an invalidation
at a time of the test's choosing). Every other path is fetched each time.
"""
import os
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
        path, hold = rule.rsplit("=", 1)
        if hold.startswith("until:"):
            held[path] = lambda since, file=hold[len("until:"):]: not os.path.exists(file)
        else:
            held[path] = lambda since, seconds=float(hold): time.monotonic() - since < seconds
    client = ssl.create_default_context(cafile=upstream_ca)
    cache = {}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with lock:
                kept = cache.get(self.path)
            if kept and held[self.path](kept[0]):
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
