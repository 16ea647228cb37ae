#!/usr/bin/env python3
"""A scripted HTTP(S) server on 127.0.0.1 for the tests and benchmarks.

    http_test_server.py [--tls CERT KEY]

Prints "port N" once it listens on a free port, then reads one JSON command
per line on stdin and answers each with one line on stdout:

    {"op": "route", "path": "/a", ...answer}  -> ok
    {"op": "requests"}                        -> [{"method", "path", "headers", "body_hex"}, ...]

The answer of a route: "status" (200), "body_hex" or "file" (a path whose
bytes are the body), "headers" ([[name, value], ...]), "location" (a
redirect; the status defaults to 302), "stall_ms" (wait before the head),
"body_stall_ms" (wait after the head), "chunk" with "delay_ms" (the body in
pieces with a pause before each), "close_after" (close the connection after
that many body bytes, the length still announced in full), "drop" (close
the connection without an answer), "forget_body" (record the request without
its body, for benchmarks sending large bodies). POST and PATCH are answered the same way
and their bodies recorded. A route for a path with its query comes before
the route of the path alone; a path without a route answers 404. The server ends when stdin closes.
"""

import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

routes = {}
requests = []
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = b""
        if self.command != "GET":
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with lock:
            route = routes.get(self.path, routes.get(self.path.split("?")[0]))
            kept = b"" if route is not None and route.get("forget_body") else body
            requests.append({"method": self.command, "path": self.path, "body_hex": kept.hex(),
                             "headers": [[k, v] for k, v in self.headers.items()]})
        if route is None:
            route = {"status": 404, "body_hex": b"not found".hex()}
        if route.get("drop"):
            self.close_connection = True
            return
        self.answer(route)

    do_POST = do_GET
    do_PATCH = do_GET

    def answer(self, r):
        time.sleep(r.get("stall_ms", 0) / 1000)
        status = r.get("status", 302 if "location" in r else 200)
        path = r.get("file")
        if path is not None:
            with open(path, "rb") as f:
                f.seek(0, 2)
                length = f.tell()
        else:
            body = bytes.fromhex(r.get("body_hex", ""))
            length = len(body)
        self.send_response(status)
        for name, value in r.get("headers", []):
            self.send_header(name, value)
        if "location" in r:
            self.send_header("Location", r["location"])
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()
        time.sleep(r.get("body_stall_ms", 0) / 1000)
        limit = r.get("close_after", length)
        chunk = r.get("chunk", 1 << 20)
        delay = r.get("delay_ms", 0) / 1000
        sent = 0
        source = open(path, "rb") if path is not None else None
        try:
            while sent < min(limit, length):
                n = min(chunk, limit - sent, length - sent)
                piece = source.read(n) if source else body[sent:sent + n]
                if delay:
                    time.sleep(delay)
                self.wfile.write(piece)
                sent += len(piece)
        finally:
            if source:
                source.close()
        if limit < length:
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    context = None

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread, so a client that
        # stops half-way holds up nobody else.
        if self.context:
            request = self.context.wrap_socket(request, server_side=True)
        self.RequestHandlerClass(request, client_address, self)

    def handle_error(self, request, client_address):
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.context.load_cert_chain(sys.argv[2], sys.argv[3])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("port", server.server_address[1], flush=True)
    for line in sys.stdin:
        command = json.loads(line)
        with lock:
            if command["op"] == "route":
                routes[command.pop("path")] = command
                reply = "ok"
            else:
                reply = json.dumps(requests)
        print(reply, flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
