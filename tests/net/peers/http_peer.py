"""An HTTP peer for the runner's tests, on python's http.server, loopback only.

    http_peer.py <cert folder or "-">

Prints "PORT <n>", then serves:
  /text       200 "hello text" with the header X-Test: yes
  /big        200, 204800 bytes of letters
  /redirect   302 to /text
  /hold       answers only once /release has been asked (and counts itself in /held)
  /held       the number of /hold requests that have arrived
  /release    lets every /hold answer
  /trickle    200 announcing 1000 bytes, then one byte every 0.1 s
  /part       200 announcing 204800 bytes, 180000 of them at once and the rest once /release has been asked
  /echo       any method: the body back, the method in X-Method, the request's Content-Type in X-Content-Type and
              its X-Custom header in X-Custom
"""
import http.server
import ssl
import sys
import threading
import time

released = threading.Event()
held = 0
held_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        global held
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        path = self.path
        if path == "/text":
            return self.answer(200, b"hello text", [("X-Test", "yes")])
        if path == "/big":
            return self.answer(200, bytes(ord("a") + i % 26 for i in range(204800)))
        if path == "/redirect":
            return self.answer(302, b"", [("Location", "/text")])
        if path == "/hold":
            with held_lock:
                held += 1
            released.wait(60)
            return self.answer(200, b"held")
        if path == "/held":
            return self.answer(200, str(held).encode())
        if path == "/release":
            released.set()
            return self.answer(200, b"released")
        if path == "/part":
            self.send_response(200)
            self.send_header("Content-Length", "204800")
            self.end_headers()
            self.wfile.write(b"p" * 180000)
            self.wfile.flush()
            released.wait(60)
            self.wfile.write(b"p" * 24800)
            return None
        if path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(1000):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(0.1)
            return None
        if path == "/echo":
            return self.answer(200, body, [("X-Method", self.command),
                                           ("X-Content-Type", self.headers.get("Content-Type", "")),
                                           ("X-Custom", self.headers.get("X-Custom", ""))])
        return self.answer(404, b"no")

    do_GET = do_POST = do_PUT = do_DELETE = route


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if sys.argv[1] != "-":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1] + "/server.pem", sys.argv[1] + "/server.key")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


main()
