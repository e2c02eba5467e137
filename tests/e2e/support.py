"""Helpers for the black-box tests: running the binary, temporary stores, a headless browser."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import http.server
import functools
from pathlib import Path

BIN = os.environ.get("VISTREL_BIN", "vistrel")
SOURCE_DIR = Path(os.environ.get("VISTREL_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CHROMIUM = "/usr/bin/chromium"


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    @property
    def out(self):
        return self.stdout.decode("utf-8", "replace")

    @property
    def err(self):
        return self.stderr.decode("utf-8", "replace")


def run(args, env=None, stdin=b"", timeout=60, cwd=None):
    full_env = dict(os.environ)
    full_env.pop("VISTREL_HOME", None)
    full_env.update(env or {})
    done = subprocess.run([BIN] + list(args), input=stdin, capture_output=True,
                          env=full_env, timeout=timeout, cwd=cwd)
    return Result(done.returncode, done.stdout, done.stderr)


class StoreTest(unittest.TestCase):
    """Each test gets a private folder and a store inside it."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="vistrel-e2e-"))
        self.store = self.dir / "store"

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def vistrel(self, *args, **kwargs):
        return run(["--store", str(self.store)] + list(args), **kwargs)

    def ok(self, *args, **kwargs):
        result = self.vistrel(*args, **kwargs)
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(result.err, "")
        return result

    def failing(self, *args, **kwargs):
        result = self.vistrel(*args, **kwargs)
        self.assertEqual(result.status, 1, result.out + result.err)
        self.assertTrue(result.err.startswith("error: "), result.err)
        self.assertEqual(result.err.count("\n"), 1, result.err)
        return result

    def snapshots(self):
        folder = self.store / "snapshots"
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class FixtureServer:
    """Serves a folder on 127.0.0.1 from a thread."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=str(folder))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Chromium:
    """Headless Chromium with a fresh profile; the debugging port is read back from the profile."""

    def __init__(self, url, port=0):
        self.profile = Path(tempfile.mkdtemp(prefix="vistrel-e2e-chromium-"))
        args = [CHROMIUM, "--headless", "--remote-debugging-port={}".format(port), "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-gpu", "--user-data-dir=" + str(self.profile)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append(url)
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.port = self._wait_for_port(port, 30)

    # A chosen port is ready once it accepts; port 0 is read back from the profile.
    def _wait_for_port(self, port, seconds):
        marker = self.profile / "DevToolsActivePort"
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if port:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    return port
                except OSError:
                    pass
            elif marker.exists():
                lines = marker.read_text().splitlines()
                if lines and lines[0].isdigit():
                    return int(lines[0])
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        self.close()
        raise RuntimeError("headless Chromium did not start")

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def start_chromium(test, url, port=0):
    """The browser, or a skipped test when it cannot start (a failure under CI)."""
    if not os.access(CHROMIUM, os.X_OK):
        if os.environ.get("CI"):
            test.fail(CHROMIUM + " is not installed")
        test.skipTest(CHROMIUM + " is not installed")
    try:
        browser = Chromium(url, port)
    except RuntimeError as failure:
        if os.environ.get("CI"):
            raise
        test.skipTest(str(failure))
    test.addCleanup(browser.close)
    return browser
