"""An S3 server on loopback for whole-program tests: moto's server in a child
process on a free port, stopped by its process id, that also writes every
request it receives (method, path, Range header) to a log, so that a test can
see exactly which bytes a run fetched.

Run as a script it is the server itself: s3_server.py PORT REQUEST_LOG."""
import os
import subprocess
import sys
import urllib.parse

from loopback_server import LoopbackServer, free_port, request_writer, stop_on_sigterm

REMOTE = "QS3"
# Host name of the S3 endpoint for "s3://" paths, whose fixed AWS provider
# addresses buckets by host name; it is never resolved: the proxy setting
# hands every request to the server.
VIRTUAL_ENDPOINT = "http://s3.quillon.test"


class S3Server(LoopbackServer):
    """The running server and the environment through which rclone (the
    program's and the machine's) reaches it: the named remote QS3, and
    "s3://BUCKET/..." paths. Its requests are dicts with method, host, path
    and range."""

    def __init__(self, directory):
        self.port = free_port()
        super().__init__(directory, "S3 test server", __file__, [self.port])

    def environment(self, base=None):
        endpoint = f"http://127.0.0.1:{self.port}"
        env = dict(os.environ if base is None else base)
        env.pop("AWS_CA_BUNDLE", None)  # rclone's S3 client fails with it set
        env.update({
            "AWS_ACCESS_KEY_ID": "testing",
            "AWS_SECRET_ACCESS_KEY": "testing",
            "AWS_REGION": "us-east-1",
            "RCLONE_CONFIG": "/dev/null",
            "RCLONE_RETRIES": "1",
            "RCLONE_LOW_LEVEL_RETRIES": "1",
            f"RCLONE_CONFIG_{REMOTE}_TYPE": "s3",
            f"RCLONE_CONFIG_{REMOTE}_PROVIDER": "Other",
            f"RCLONE_CONFIG_{REMOTE}_ENV_AUTH": "true",
            f"RCLONE_CONFIG_{REMOTE}_ENDPOINT": endpoint,
            "RCLONE_S3_ENDPOINT": VIRTUAL_ENDPOINT,
            "HTTP_PROXY": endpoint,
            "http_proxy": endpoint,
            "NO_PROXY": "127.0.0.1",
            "no_proxy": "127.0.0.1",
        })
        return env

    def rclone(self, *args):
        """The machine's rclone against the server; raises on failure."""
        subprocess.run(["rclone", "-q", *map(str, args)], env=self.environment(), check=True,
                       capture_output=True, timeout=120)


def serve(port, request_log):
    from moto.moto_server.werkzeug_app import DomainDispatcherApplication, create_backend_app
    from werkzeug.serving import run_simple

    app = DomainDispatcherApplication(create_backend_app)
    write_request = request_writer(request_log)

    def logging_app(environ, start_response):
        write_request({
            "method": environ["REQUEST_METHOD"],
            "host": environ.get("HTTP_HOST", ""),
            "path": urllib.parse.unquote(environ.get("PATH_INFO", "")),
            "range": environ.get("HTTP_RANGE"),
        })
        return app(environ, start_response)

    stop_on_sigterm()
    run_simple("127.0.0.1", port, logging_app, threaded=True)


if __name__ == "__main__":
    serve(int(sys.argv[1]), sys.argv[2])
