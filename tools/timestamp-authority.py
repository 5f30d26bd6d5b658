#!/usr/bin/env python3
"""A small RFC 3161 time-stamp authority over HTTP on 127.0.0.1, answering with
`openssl ts -reply`: for trying timestamps with a private CA (docs/PUBLISHING.md) and
for the tests. It is not a service to publish real releases with: it keeps its key in
a plain file and serves whoever can reach the port. osslsigncode can only timestamp
through such a server in the version Debian 12 ships (its built-in authority came
later).

usage: timestamp-authority.py [--clock <offset>] <signer.pem> <signer.key> <certificates to add> <work folder> [<responder> <argument>...]
       timestamp-authority.py --help

<signer.pem> is the authority's certificate, whose only extended key usage must be
time stamping (critical); <certificates to add> its chain, carried in each reply.
With --clock, each reply is made with the clock moved by that offset (such as -15d):
a time in the past (tests/support/fake-clock.sh).
With a responder, the reply is what `<responder> <argument>... <signer.pem> <signer.key>
<certificates to add>` writes for the request on its standard input instead: an
authority that misbehaves.
Prints the port it listens on, then serves until it is killed."""
import http.server
import os
import subprocess
import sys

arguments = sys.argv[1:]
if arguments[:1] in (["--help"], ["-h"]):
    print(__doc__)
    sys.exit(0)
if "--help" in arguments or "-h" in arguments[:4]:
    sys.exit("timestamp-authority: --help is understood only as the first argument")
clock = []
if arguments[:1] == ["--clock"]:
    clock = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "fake-clock.sh"),
             arguments[1]]
    arguments = arguments[2:]
if len(arguments) < 4:
    sys.exit("usage: timestamp-authority.py [--clock <offset>] <signer.pem> <signer.key> <certificates to add> "
             "<work folder> [<responder> <argument>...]")
signer, key, chain, work = arguments[0:4]
responder = arguments[4:]
config = os.path.join(work, "tsa.cnf")
with open(config, "w") as f:
    f.write(f"""[ tsa ]
default_tsa = tsa_section
[ tsa_section ]
serial = {os.path.join(work, "tsa.serial")}
crypto_device = builtin
signer_cert = {signer}
certs = {chain}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.59999.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_alg = sha256
""")
with open(os.path.join(work, "tsa.serial"), "w") as f:
    f.write("01\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        command = responder + [signer, key, chain] if responder else [
            "openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin", "-out", "/dev/stdout"]
        reply = subprocess.run(clock + command, input=query, capture_output=True)
        if reply.returncode != 0:
            sys.stderr.write(reply.stderr.decode(errors="replace"))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
