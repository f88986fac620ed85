"""A Cloud Storage server on loopback for whole-program tests: the storage
emulator and a token endpoint for the service-account flow, in one child
process on two free ports, stopped by its process id. Every storage request
(method, path, query, Range header) is written to a log, so that a test can
see exactly which bytes a run fetched.

The emulator answers only requests that carry the token the token endpoint
hands out, and the token endpoint hands it out only for an assertion signed
with the key of the service-account file the test made: a run that reaches the
bucket has gone through the real sign-in. Writes to buckets whose names begin
with "read-only" are refused, as a bucket without write permission refuses them.

Run as a script it is the server itself:
gcs_server.py STORAGE_PORT TOKEN_PORT PUBLIC_KEY_PEM REQUEST_LOG."""
import base64
import json
import os
import pathlib
import subprocess
import sys
import threading
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from loopback_server import LoopbackServer, free_port, request_writer, stop_on_sigterm

ACCESS_TOKEN = "quillon-test-token"
TOKEN_LIFETIME_SECONDS = 3600
READ_ONLY_PREFIX = "read-only"
SERVICE_ACCOUNT = "runner@quillon.test"
WRITE_METHODS = {"POST", "PUT", "PATCH", "DELETE"}


def make_service_account(directory, token_port):
    """A service-account file with a new RSA key, whose token address is the
    local token endpoint; returns the file and the public key in PEM form."""
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import rsa

    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    private_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()).decode()
    public_pem = key.public_key().public_bytes(serialization.Encoding.PEM,
                                               serialization.PublicFormat.SubjectPublicKeyInfo)
    account = pathlib.Path(directory) / "service-account.json"
    with os.fdopen(os.open(account, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as out:
        json.dump({
            "type": "service_account",
            "project_id": "quillon-test",
            "private_key_id": "quillon-test-key",
            "private_key": private_pem,
            "client_email": SERVICE_ACCOUNT,
            "client_id": "1",
            "token_uri": f"http://127.0.0.1:{token_port}/token",
        }, out)
    public_key = pathlib.Path(directory) / "service-account.pub.pem"
    public_key.write_bytes(public_pem)
    return account, public_key


class GcsServer(LoopbackServer):
    """The running server and the environment through which rclone (the
    program's and the machine's) reaches it with "gs://BUCKET/..." paths. Its
    requests are dicts with method, path, query and range."""

    def __init__(self, directory):
        self.port = free_port()
        self.token_port = free_port()
        self.credentials, public_key = make_service_account(directory, self.token_port)
        super().__init__(directory, "Cloud Storage test server", __file__, [self.port, self.token_port], public_key)

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env.update({
            "GOOGLE_APPLICATION_CREDENTIALS": str(self.credentials),
            "RCLONE_GCS_ENDPOINT": f"http://127.0.0.1:{self.port}",
            "RCLONE_CONFIG": "/dev/null",
            "RCLONE_RETRIES": "1",
            "RCLONE_LOW_LEVEL_RETRIES": "1",
            "NO_PROXY": "127.0.0.1",
            "no_proxy": "127.0.0.1",
        })
        for proxy in ("HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"):
            env.pop(proxy, None)
        return env

    def rclone(self, *args):
        """The machine's rclone against the server, with the same service
        account; raises on failure."""
        subprocess.run(["rclone", "-q", f"--gcs-service-account-file={self.credentials}", *map(str, args)],
                       env=self.environment(), check=True, capture_output=True, timeout=120)


# --- the server process ---------------------------------------------------------

def base64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def valid_assertion(assertion, public_key):
    """Whether the JWT is signed (RS256) with the service account's key and names it."""
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding

    try:
        header, claims, signature = assertion.split(".")
        if json.loads(base64url_decode(header)).get("alg") != "RS256":
            return False
        public_key.verify(base64url_decode(signature), f"{header}.{claims}".encode(), padding.PKCS1v15(),
                          hashes.SHA256())
        return json.loads(base64url_decode(claims)).get("iss") == SERVICE_ACCOUNT
    except (ValueError, InvalidSignature):
        return False


def token_handler(public_key):
    class TokenHandler(BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            form = urllib.parse.parse_qs(self.rfile.read(length).decode())
            if not valid_assertion(form.get("assertion", [""])[0], public_key):
                self.send_error(HTTPStatus.UNAUTHORIZED)
                return
            body = json.dumps({"access_token": ACCESS_TOKEN, "token_type": "Bearer",
                               "expires_in": TOKEN_LIFETIME_SECONDS}).encode()
            self.send_response(HTTPStatus.OK)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return TokenHandler


def storage_handler(storage, request_log):
    from gcp_storage_emulator.server import Router

    # The emulator keeps its objects in plain dictionaries: one request at a time.
    lock = threading.Lock()
    write_request = request_writer(request_log)

    class StorageHandler(BaseHTTPRequestHandler):
        def handle_one(self, method):
            url = urllib.parse.urlsplit(self.path)
            write_request({"method": method, "path": urllib.parse.unquote(url.path), "query": url.query,
                           "range": self.headers.get("Range")})
            with lock:
                if self.headers.get("Authorization") != f"Bearer {ACCESS_TOKEN}":
                    self.send_error(HTTPStatus.UNAUTHORIZED)
                    return
                if method in WRITE_METHODS and f"/b/{READ_ONLY_PREFIX}" in url.path:
                    self.send_error(HTTPStatus.FORBIDDEN)
                    return
                Router(self).handle(method)

        def do_GET(self):
            self.handle_one("GET")

        def do_POST(self):
            self.handle_one("POST")

        def do_PUT(self):
            self.handle_one("PUT")

        def do_PATCH(self):
            self.handle_one("PATCH")

        def do_DELETE(self):
            self.handle_one("DELETE")

        def log_message(self, *args):
            pass

    StorageHandler.storage = storage
    return StorageHandler


def serve(port, token_port, public_key_file, request_log):
    from cryptography.hazmat.primitives.serialization import load_pem_public_key
    from gcp_storage_emulator.storage import Storage

    public_key = load_pem_public_key(pathlib.Path(public_key_file).read_bytes())
    storage = Storage(use_memory_fs=True)
    servers = [ThreadingHTTPServer(("127.0.0.1", token_port), token_handler(public_key)),
               ThreadingHTTPServer(("127.0.0.1", port), storage_handler(storage, request_log))]
    for server in servers:
        server.daemon_threads = True
    threading.Thread(target=servers[0].serve_forever, daemon=True).start()
    stop_on_sigterm()
    servers[1].serve_forever()


if __name__ == "__main__":
    serve(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4])
