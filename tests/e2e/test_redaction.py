"""One table of credential forms and harmless lines, fed through every source a capture reads: a
log file, a child's output and one headless Chromium page (console, request URLs and headers,
request and response bodies, web storage, field values, the title, the target listing). No
8-character run of a form's private part may survive redaction anywhere in a capture (its JSON,
its text, the store's file names), and every harmless line comes out byte for byte as it does
without redaction.

A form's text may hold the mark "{cut}": where a source cuts its texts at a length limit, the
harness pads the text in front so that the cut falls on the mark; everywhere else the mark is
dropped."""

import http.server
import json
import os
import re
import sys
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from support import CHROMIUM, SOURCE_DIR, Chromium, StoreTest, free_port

FIXTURES = SOURCE_DIR / "tests" / "fixtures" / "redaction"
CUT = "{cut}"
LOG_LINE_BYTES = 16384
BODY_PREVIEW_CHARS = 512
STORAGE_VALUE_UNITS = 1024
LOG_ENTRIES_KEPT = 500
ROWS_PER_PAGE_CHUNK = 80
# The browser's target list cuts a longer title.
LISTED_TITLE_UNITS = 4096
BODIES_PER_PAGE_CHUNK = 12

# A page title whose quotes the browser's target list escapes for HTML, and a page address whose
# query and fragment carry tokens, both shown in listings.
TITLE_FORM = 'DB_PASSWORD="Hq2WmZ8sKv4TnB7c"'
TITLE_PRIVATE = "Hq2WmZ8sKv4TnB7c"
URL_PRIVATES = ("Xk7PwQ2mRt9LvB4n", "Jd8TnW3qZs6KpM1x")


def bytes_of(text):
    return len(text.encode("utf-8"))


def units_of(text):
    return len(text.encode("utf-16-le")) // 2


class Row:
    def __init__(self, row_id, text, private=None):
        self.id = row_id
        self.marked = text
        self.text = text.replace(CUT, "")
        self.private = private

    @property
    def harmless(self):
        return self.private is None

    def cut_at(self, limit, measure):
        """The text as a source that keeps `limit` (by `measure`) receives it: a marked form with
        filler in front so that the cut falls on its mark; a harmless line longer than the limit
        is left out (its cut end may rightly be masked)."""
        if CUT in self.marked:
            filler = limit - measure(self.marked.split(CUT)[0])
            return "x" * (filler - 1) + " " + self.text
        if self.harmless and measure(self.text) > limit:
            return None
        return self.text


def load_rows():
    forms = json.loads((FIXTURES / "forms.json").read_text())
    leaks = [Row("L{:03}".format(n), row["text"], row["private"])
             for n, row in enumerate(forms["leaks"])]
    harmless = [Row("H{:03}".format(n), text) for n, text in enumerate(forms["harmless"])]
    return leaks + harmless


def chunks(rows, fits):
    """Consecutive groups of rows, each as large as `fits` allows."""
    group = []
    for row in rows:
        if group and not fits(group + [row]):
            yield group
            group = []
        group.append(row)
    if group:
        yield group


def squeezed(text):
    return " ".join(text.split())


def texts_of(value):
    """Every text of a JSON value, keys included, as written and percent-decoded."""
    if isinstance(value, dict):
        for key, member in value.items():
            yield key
            yield from texts_of(member)
    elif isinstance(value, list):
        for member in value:
            yield from texts_of(member)
    elif isinstance(value, str):
        yield value
        yield urllib.parse.unquote(value)


def runs_of(private):
    """The 8-character runs of a private part (the whole of it when shorter)."""
    private = squeezed(private)
    width = min(8, len(private))
    return {private[at:at + width] for at in range(len(private) - width + 1)}


def slug_of(text):
    return re.sub("[^a-z0-9]+", "-", text.lower()).strip("-")


def shows(shown, private):
    return any(run in shown for run in runs_of(private))


class Capture:
    """A saved snapshot as JSON and as text."""

    def __init__(self, json_path):
        json_path = Path(json_path)
        self.snapshot = json.loads(json_path.read_text())
        self.text = json_path.with_suffix(".txt").read_text()
        self.shown = squeezed("\n".join(texts_of(self.snapshot)) + "\n" + self.text)


class RedactionCase(StoreTest):
    rows = load_rows()

    def setUp(self):
        super().setUp()
        self.faults = []

    def capture(self, *args, redact=True):
        result = self.ok("capture", "--full", *args, *([] if redact else ["--no-redact"]))
        return Capture(result.out.splitlines()[1][len("json: "):])

    def check_leaks(self, source, redacted, plain, rows):
        """No run of a form's private part in the redacted capture, nor in a name of the store's
        files, which hold none even without redaction; the plain capture shows each, so the
        source did carry it."""
        names = " ".join(os.listdir(self.store / "snapshots"))
        for row in rows:
            if not shows(plain.shown, row.private):
                self.faults.append("{}: the source never carried {!r}".format(source, row.text))
            elif shows(redacted.shown, row.private):
                self.faults.append("{}: redaction left {!r} showing".format(source, row.text))
            if any(slug_of(run) in names for run in runs_of(row.private)):
                self.faults.append("{}: a file name holds {!r}".format(source, row.text))

    def check_same(self, source, redacted, plain, expected):
        """The harmless values of a source, by key, are those of the capture without redaction,
        which holds every `expected` key."""
        for key in expected - plain.keys():
            self.faults.append("{}: the source never carried {}".format(source, key))
        for key, value in plain.items():
            if redacted.get(key) != value:
                self.faults.append("{}: {!r} became {!r}".format(source, value, redacted.get(key)))

    def check_text(self, source, redacted, plain, rows):
        for row in rows:
            text = squeezed(row.text)
            if text in plain.text and text not in redacted.text:
                self.faults.append("{} as text: {!r} was changed".format(source, row.text))

    def assert_no_faults(self):
        self.assertEqual(self.faults, [], "\n" + "\n".join(self.faults))


def entries(capture, source):
    return [entry for entry in capture.snapshot["logs"]["entries"] if entry["source"] == source]


class LogAndChildOutputTest(RedactionCase):
    def line_chunks(self):
        return chunks(self.rows,
                      lambda rows: sum(row.text.count("\n") + 1 for row in rows) <= LOG_ENTRIES_KEPT)

    @staticmethod
    def lines(rows):
        kept = [row.cut_at(LOG_LINE_BYTES, bytes_of) for row in rows]
        return "".join(text + "\n" for text in kept if text is not None)

    def test_log_files(self):
        for rows in self.line_chunks():
            leaks = [row for row in rows if not row.harmless]
            harmless = [row for row in rows if row.harmless]
            (self.dir / "leaks.log").write_text(self.lines(leaks))
            (self.dir / "harmless.log").write_text(self.lines(harmless))
            files = ["--log", str(self.dir / "harmless.log"), "--log", str(self.dir / "leaks.log"),
                     "--sections", "logs"]
            redacted, plain = self.capture(*files), self.capture(*files, redact=False)
            self.check_leaks("log file", redacted, plain, leaks)
            kept = self.lines(harmless).count("\n")
            self.check_same("log file", dict(enumerate(entries(redacted, "harmless.log"))),
                            dict(enumerate(entries(plain, "harmless.log"))), set(range(kept)))
            self.check_text("log file", redacted, plain, harmless)
        self.assert_no_faults()

    def test_child_output(self):
        script = ("import sys\n"
                  "for line in open(sys.argv[1]):\n"
                  "    (sys.stdout if line.startswith('H') else sys.stderr).write(line[1:])\n"
                  "    sys.stdout.flush()\n")
        (self.dir / "print.py").write_text(script)
        for rows in self.line_chunks():
            leaks = [row for row in rows if not row.harmless]
            harmless = [row for row in rows if row.harmless]
            marked = "".join(("H" if row.harmless else "L") + line + "\n" for row in rows
                             for line in self.lines([row]).splitlines())
            (self.dir / "lines.txt").write_text(marked)
            captures = []
            for redact in (True, False):
                result = self.ok("run", "--save", "--json", "--out", str(self.dir / "run.json"),
                                 "--quiet", "--full", *([] if redact else ["--no-redact"]), "--",
                                 sys.executable, str(self.dir / "print.py"),
                                 str(self.dir / "lines.txt"))
                captures.append(Capture(json.loads(result.out)["json_path"]))
            redacted, plain = captures
            self.check_leaks("child output", redacted, plain, leaks)
            messages = [[entry["message"] for entry in entries(capture, "stdout")]
                        for capture in captures]
            kept = self.lines(harmless).count("\n")
            self.check_same("child output", dict(enumerate(messages[0])),
                            dict(enumerate(messages[1])), set(range(kept)))
            self.check_text("child output", redacted, plain, harmless)
        self.assert_no_faults()


class PageServer:
    """Serves the page and the chunk of rows it shows; requests of rows are answered empty, packed
    bodies come back as they were sent."""

    def __init__(self):
        self.lock = threading.Condition()
        self.serial = 0
        self.chunk = {"rows": [], "bodies": [], "title": "forms"}
        self.fetched = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, body, kind="text/plain"):
                self.send_response(status)
                self.send_header("Content-Type", kind + "; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                if path == "/page.html":
                    self.reply(200, (FIXTURES / "page.html").read_bytes(), "text/html")
                elif path == "/serial":
                    self.reply(200, str(server.serial).encode())
                elif path == "/chunk":
                    with server.lock:
                        body = json.dumps(server.chunk).encode()
                        server.fetched = server.serial
                        server.lock.notify_all()
                    self.reply(200, body, "application/json")
                else:
                    self.reply(404, b"")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                # A status that puts the packed bodies first among the previews.
                self.reply(418, body) if self.path.startswith("/body/") else self.reply(200, b"")

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.http.server_address[1]
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def show(self, chunk, timeout=30):
        """Hands the page its next chunk and waits until it has taken it and sent it once."""
        with self.lock:
            self.chunk = chunk
            self.serial += 1
            if not self.lock.wait_for(lambda: self.fetched == self.serial, timeout):
                raise AssertionError("the page did not take its chunk")
        time.sleep(0.5)

    def close(self):
        self.http.shutdown()
        self.http.server_close()
        self.thread.join()


def packed_bodies(rows, prefix):
    """Bodies of at most BODY_PREVIEW_CHARS characters of whole rows, one row per line; a marked
    form alone, padded so that the preview's cut falls on its mark."""
    bodies = []
    packable = False  # the last body takes further rows
    for row in rows:
        text = row.cut_at(BODY_PREVIEW_CHARS, len)
        if text is None:
            continue
        alone = CUT in row.marked
        if packable and not alone and len(bodies[-1]) + 1 + len(text) <= BODY_PREVIEW_CHARS:
            bodies[-1] += "\n" + text
        else:
            bodies.append(text)
        packable = not alone
    return [{"id": "{}{:02}".format(prefix, n), "text": text} for n, text in enumerate(bodies)]


def page_chunk(rows):
    leaks = [row for row in rows if not row.harmless]
    harmless = [row for row in rows if row.harmless]
    return {
        "rows": [{"id": row.id, "harmless": row.harmless, "text": row.text,
                  "stored": row.cut_at(STORAGE_VALUE_UNITS, units_of) or ""} for row in rows],
        "bodies": packed_bodies(harmless, "H") + packed_bodies(leaks, "L"),
        "title": " | ".join([TITLE_FORM] + [row.text for row in rows]),
    }


HARMLESS_ID = re.compile(r"H\d+")


def harmless_values(capture):
    """The page's harmless values by where they were shown. A request is seen again and again;
    its preview is kept from whichever time the capture fetched its body."""
    snapshot = capture.snapshot
    values = {}
    for entry in entries(capture, "console"):
        if entry["level"] == "info":
            values["console " + entry["message"]] = entry["message"]
    for item in snapshot["storage"]["items"]:
        if HARMLESS_ID.fullmatch(item["key"]):
            values["storage " + item["key"]] = item["value"]
    for node in snapshot["ui"]["nodes"]:
        if HARMLESS_ID.fullmatch(node["name"]):
            values["field " + node["name"]] = node.get("value")
    for request in snapshot["network"]["requests"]:
        path = urllib.parse.urlsplit(request["url"]).path
        kind, _, row_id = path[1:].partition("/")
        if kind in ("row", "body") and HARMLESS_ID.fullmatch(row_id):
            values[kind + " " + row_id] = (request["url"], request.get("headers", {}).get("X-Form"))
            if "body_preview" in request:
                values["preview " + row_id] = request["body_preview"]
    return values


def expected_harmless(chunk):
    keys = set()
    for row in chunk["rows"]:
        if row["harmless"]:
            keys |= {"console " + row["text"], "storage " + row["id"], "field " + row["id"],
                     "row " + row["id"]}
    for body in chunk["bodies"]:
        if HARMLESS_ID.fullmatch(body["id"]):
            keys |= {"body " + body["id"], "preview " + body["id"]}
    return keys


def listing_texts(output):
    """A listing's texts: its JSON decoded, or its lines as printed."""
    try:
        return "\n".join(texts_of(json.loads(output)))
    except ValueError:
        return output


class PageTest(RedactionCase):
    """One page, loaded once, shows the table a chunk at a time."""

    @classmethod
    def setUpClass(cls):
        if not os.access(CHROMIUM, os.X_OK):
            if os.environ.get("CI"):
                raise AssertionError(CHROMIUM + " is not installed")
            raise unittest.SkipTest(CHROMIUM + " is not installed")
        cls.server = PageServer()
        url = "http://127.0.0.1:{}/page.html?access_token={}#id_token={}".format(
            cls.server.port, *URL_PRIVATES)
        try:
            cls.browser = Chromium(url, free_port())
        except RuntimeError as failure:
            cls.server.close()
            if os.environ.get("CI"):
                raise
            raise unittest.SkipTest(str(failure))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    # The page's own title and address, beside the rows.
    page_forms = [Row("title", TITLE_FORM, TITLE_PRIVATE)] + [
        Row("url", private, private) for private in URL_PRIVATES]

    def page(self, redact=True):
        return self.capture("cdp:{}".format(self.browser.port), "--bodies", "--watch", "1500",
                            redact=redact)

    def test_every_page_source(self):
        def fits(rows):
            return (len(rows) <= ROWS_PER_PAGE_CHUNK
                    and len(page_chunk(rows)["bodies"]) <= BODIES_PER_PAGE_CHUNK)

        for rows in chunks(self.rows, fits):
            chunk = page_chunk(rows)
            self.server.show(chunk)
            redacted, plain = self.page(), self.page(redact=False)
            leaks = [row for row in rows if not row.harmless] + self.page_forms
            self.check_leaks("page", redacted, plain, leaks)
            self.check_same("page", harmless_values(redacted), harmless_values(plain),
                            expected_harmless(chunk))
            self.check_text("page", redacted, plain, [row for row in rows if row.harmless])
            # The label comes from the target list, which escapes the title for HTML.
            target = plain.snapshot["target"]
            if target["label"] != target["title"]:
                self.faults.append("page label: {!r} is not its title".format(target["label"]))
        self.assert_no_faults()

    def test_target_listings(self):
        rows = self.rows[:ROWS_PER_PAGE_CHUNK]
        while units_of(page_chunk(rows)["title"]) > LISTED_TITLE_UNITS:
            rows = rows[:-1]
        self.server.show(page_chunk(rows))
        leaks = [row for row in rows if not row.harmless] + self.page_forms
        port = self.browser.port

        def tool(redact):
            arguments = {"cdp_ports": [port], "format": "json", "redact": redact}
            call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                    "params": {"name": "vistrel_targets", "arguments": arguments}}
            reply = json.loads(self.ok("mcp", stdin=json.dumps(call).encode() + b"\n").out)
            return reply["result"]["content"][0]["text"]

        for redact, switch in ((True, []), (False, ["--no-redact"])):
            listings = {
                "targets --json": self.ok("targets", "--cdp", str(port), "--json", *switch).out,
                "targets": self.ok("targets", "--cdp", str(port), *switch).out,
                "vistrel_targets": tool(redact),
            }
            for name, listing in listings.items():
                shown = squeezed(listing_texts(listing))
                for row in leaks:
                    if shows(shown, row.private) == redact:
                        self.faults.append("{} {}: {!r} {}".format(
                            name, switch, row.text, "shown" if redact else "missing"))
        self.assert_no_faults()


if __name__ == "__main__":
    unittest.main()
