"""Captures: files only, the store, see --diff, output files, run, a local process, Chromium."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

from pathlib import Path

from support import BIN, SOURCE_DIR, FixtureServer, StoreTest, free_port, run, start_chromium

LOG_LINES = "2024-05-01T10:20:30Z INFO service started\n2024-05-01T10:20:31Z ERROR disk full\n"


class FilesOnlyTest(StoreTest):
    def setUp(self):
        super().setUp()
        self.log = self.dir / "app.log"
        self.log.write_text(LOG_LINES)

    def test_see_of_a_log_file(self):
        text = self.ok("see", "--log", str(self.log)).out
        self.assertTrue(text.startswith("# vistrel "), text)
        self.assertIn("app.log", text.splitlines()[0])
        self.assertIn("disk full", text)
        snapshot = json.loads(self.ok("see", "--log", str(self.log), "--json").out)
        self.assertEqual(snapshot["target"]["label"], "app.log")
        self.assertEqual(snapshot["target"]["kind"], "native")
        self.assertIn("disk full", snapshot["logs"]["entries"][-1]["message"])
        self.assertEqual(self.snapshots(), [])

    def test_rows_past_the_collector_cap_are_not_collected_under_full(self):
        big = self.dir / "big.log"
        big.write_text("".join("2024-05-01T10:20:30Z INFO line {}\n".format(n) for n in range(600)))
        full = self.ok("see", "--log", str(big), "--full").out.split("\n\n")
        logs = full[2].splitlines()
        self.assertEqual(logs[0], "[logs] (500 shown / 600 total, 0 errors, 0 warn)")
        self.assertEqual(logs[-1], "... (+100 not collected)")
        budgeted = self.ok("see", "--log", str(big)).out.split("\n\n")[2].splitlines()
        self.assertRegex(budgeted[-1], r"^\.\.\. \(\+\d+ omitted; use --full or --section logs\)$")

    def test_utf16_and_bom_logs_are_read_as_text_and_masked(self):
        text = "2024-05-01T10:20:30Z INFO login password=hunter2\r\nsecond\r\n"
        encodings = {"utf-16le with bom": "\ufeff" + text, "utf-16be with bom": "\ufeff" + text,
                     "utf-16le": text, "utf-16be": text, "utf-8 with bom": "\ufeff" + text}
        for name, content in encodings.items():
            with self.subTest(encoding=name):
                log = self.dir / "encoded.log"
                log.write_bytes(content.encode(name.split()[0]))
                shown = self.ok("see", "--log", str(log)).out
                self.assertIn("2024-05-01T10:20:30Z INF [encoded.log] INFO login "
                              "password=<REDACTED>\n", shown)
                self.assertNotIn("hunter2", shown)
                logs = json.loads(self.ok("see", "--log", str(log), "--json").out)["logs"]
                self.assertEqual([entry["message"] for entry in logs["entries"]],
                                 ["INFO login password=<REDACTED>", "second"])

    def test_see_of_a_storage_folder(self):
        data = self.dir / "Local Storage"
        data.mkdir()
        (data / "settings.json").write_text('{"theme": "dark"}')
        snapshot = json.loads(self.ok("see", "--storage-dir", str(data), "--json").out)
        self.assertEqual(snapshot["target"]["label"], "Local Storage")
        keys = [item["key"] for item in snapshot["storage"]["items"]]
        self.assertTrue(any("settings.json" in key for key in keys), keys)

    def test_capture_saves_both_files_and_prints_where(self):
        lines = self.ok("capture", "--log", str(self.log)).out.splitlines()
        self.assertEqual([line.split(": ")[0] for line in lines], ["saved", "json", "summary"])
        self.assertTrue(os.path.isfile(lines[0][len("saved: "):]))
        self.assertTrue(os.path.isfile(lines[1][len("json: "):]))
        self.assertRegex(lines[2], r'^summary: "app\.log" \(native\) \| ui=0 logs=2 \(1 err\) '
                                   r'net=0 \(0 fail, 0 sock\) storage=0 \| id=\S+ \(\d+B\)$')
        self.assertEqual(len(self.snapshots()), 2)
        history = self.ok("history").out
        self.assertIn('| native | "app.log" |', history)

    def test_capture_json_summary_and_output_files(self):
        out = self.dir / "deep" / "snap.JSON"
        result = json.loads(self.ok("capture", "--log", str(self.log), "--json", "--out",
                                    str(out), "--no-redact").out)
        self.assertEqual(list(result), ["id", "json_path", "out_path", "redacted", "size_bytes",
                                        "slug", "summary", "target_kind", "target_label",
                                        "txt_path"])
        self.assertFalse(result["redacted"])
        self.assertTrue(result["summary"].endswith(" | [WARNING: redaction disabled]"))
        self.assertEqual(json.loads(out.read_text())["target"]["label"], "app.log")
        text_out = self.dir / "snap.txt"
        lines = self.ok("capture", "--log", str(self.log), "--out", str(text_out)).out.splitlines()
        self.assertEqual(lines[0], "out: " + str(text_out))
        self.assertTrue(text_out.read_text().startswith("# vistrel "))
        self.assertEqual(len(json.loads(self.ok("capture", "--log", str(self.log),
                                                "--json").out)), 9)

    def test_a_snapshot_equals_its_own_text(self):
        for sections in (["--sections", "logs"], ["--sections", "storage,ui"], []):
            with self.subTest(sections=sections):
                saved = json.loads(self.ok("capture", "--log", str(self.log), "--json",
                                           *sections).out)
                for old, new in ((saved["id"], saved["txt_path"]),
                                 (saved["txt_path"], saved["json_path"])):
                    self.assertEqual(self.ok("diff", old, new).out, "unchanged\n")
                self.assertEqual(json.loads(self.ok("diff", saved["id"], saved["txt_path"],
                                                    "--json").out)["unchanged"], True)

    def test_see_out_writes_what_it_prints(self):
        out = self.dir / "snap.json"
        printed = self.ok("see", "--log", str(self.log), "--out", str(out)).out
        self.assertEqual(out.read_text(), printed[:-1])
        self.assertEqual([name for name in os.listdir(self.dir) if name.startswith(".tmp")], [])

    def test_failed_output_files_destroy_nothing(self):
        folder = self.dir / "taken"
        folder.mkdir()
        (folder / "keep.txt").write_text("keep")
        result = self.failing("see", "--log", str(self.log), "--out", str(folder))
        self.assertTrue(result.err.startswith("error: I/O error: "), result.err)
        self.assertEqual((folder / "keep.txt").read_text(), "keep")
        self.assertEqual(result.stdout, b"")
        result = self.failing("see", "--log", str(self.log), "--out", "/")
        self.assertEqual(result.err, "error: invalid output path `/`\n")
        result = self.failing("capture", "--log", str(self.log), "--out", "/")
        self.assertEqual(len(self.snapshots()), 2, "the capture stays saved")

    def test_parallel_captures_of_one_target_keep_every_capture(self):
        runs = []
        for n in range(30):
            folder = self.dir / "app-{:02}".format(n)
            folder.mkdir()
            (folder / "app.log").write_text("2024-05-01T10:20:30Z INFO marker-{:02}\n".format(n))
            runs.append(subprocess.Popen(
                [BIN, "--store", str(self.store), "capture", "--log", str(folder / "app.log")],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        saved = []
        for n, child in enumerate(runs):
            out, err = child.communicate(timeout=60)
            self.assertEqual(child.returncode, 0, err)
            lines = dict(line.split(": ", 1) for line in out.decode().splitlines())
            saved.append((n, lines["saved"], lines["json"]))
        self.assertEqual(len({text for _, text, _ in saved}), 30)
        for n, text, json_path in saved:
            marker = "marker-{:02}".format(n)
            self.assertIn(marker, Path(text).read_text(), text)
            entries = json.loads(Path(json_path).read_text())["logs"]["entries"]
            self.assertIn(marker, entries[0]["message"], json_path)
        self.assertEqual(len(self.snapshots()), 60)
        self.assertEqual(len(self.ok("history", "100").out.splitlines()), 30)

    def test_see_diff_over_two_runs(self):
        first = self.ok("see", "--log", str(self.log), "--diff").out
        self.assertTrue(first.startswith(
            '# diff: no previous snapshot for "app-log"; saved baseline\n# vistrel '), first)
        self.assertEqual(len(self.snapshots()), 2)
        self.assertEqual(self.ok("see", "--log", str(self.log), "--diff").out, "unchanged\n")
        self.assertEqual(self.ok("see", "--log", str(self.log), "--diff", "--json").out, "{}\n")
        self.assertEqual(len(self.snapshots()), 2)
        with self.log.open("a") as log:
            log.write("2024-05-01T10:20:32Z WARN retrying\n")
        changed = self.ok("see", "--log", str(self.log), "--diff").out
        self.assertIn("retrying", changed)
        self.assertEqual(len(self.snapshots()), 4)
        self.ok("see", "--log", str(self.log), "--diff", "--save")
        self.assertEqual(len(self.snapshots()), 6)
        newest, older = self.ok("history", "2").out.splitlines()
        self.assertEqual(self.ok("diff", older.split(" | ")[0], newest.split(" | ")[0]).out,
                         "unchanged\n")


class StorePairsTest(StoreTest):
    """Saves racing listings, and saves killed half way: a listing shows whole pairs only."""

    def setUp(self):
        super().setUp()
        self.log = self.dir / "app.log"
        self.log.write_text(LOG_LINES)
        self.folder = self.store / "snapshots"

    def history(self):
        return json.loads(self.ok("history", "1000", "--json").out)

    def gc(self):
        return json.loads(self.ok("gc", "--json", "--days", "36500").out)

    def half_pairs(self):
        """Temporaries, and the files of ids that lack their JSON or their text file."""
        names = [name for name in self.snapshots() if not name.startswith(".tmp-")]
        extensions = {}
        for name in names:
            stem, _, extension = name.rpartition(".")
            extensions.setdefault(stem, set()).add(extension)
        return [name for name in self.snapshots() if name.startswith(".tmp-")
                or extensions[name.rpartition(".")[0]] != {"json", "txt"}]

    def test_listings_during_concurrent_saves_show_whole_pairs_only(self):
        listings, failures = [], []
        saving = threading.Event()
        saving.set()

        def list_while_saving():
            while saving.is_set():
                listed = run(["--store", str(self.store), "history", "1000", "--json"])
                if listed.status != 0:
                    failures.append(listed.err)
                else:
                    listings.append(json.loads(listed.out))

        lister = threading.Thread(target=list_while_saving)
        lister.start()
        try:
            savers = [subprocess.Popen([BIN, "--store", str(self.store), "capture", "--log",
                                        str(self.log)], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE) for _ in range(300)]
            for saver in savers:
                _, err = saver.communicate(timeout=300)
                self.assertEqual(saver.returncode, 0, err)
        finally:
            saving.clear()
            lister.join()
        self.assertEqual(failures, [])
        self.assertTrue(listings)
        half = [entry["id"] for listing in listings for entry in listing
                if "txt_path" not in entry or "target_label" not in entry]
        self.assertEqual(half, [])
        self.assertEqual(len(self.history()), 300)
        self.assertEqual(self.gc()["remaining_snapshots"], 300)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_save_killed_half_way_leaves_nothing_that_lists_or_counts(self):
        # The second rename of a save places the second file of the pair; the second unlink of
        # its pruning removes the second file of the oldest snapshot, which is past the age limit.
        for syscall in ("renameat2", "unlink"):
            with self.subTest(killed_at=syscall):
                shutil.rmtree(self.store, ignore_errors=True)
                self.folder.mkdir(parents=True)
                month_ago = time.time() - 30 * 86400
                for day in range(1, 4):
                    for extension in ("json", "txt"):
                        old = self.folder / "202001{:02}T000000Z-old.{}".format(day, extension)
                        shutil.copy(SOURCE_DIR / "tests" / "fixtures" / "snapshot_golden.json", old)
                        os.utime(old, (month_ago, month_ago))
                killed = subprocess.run(
                    ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + syscall,
                     "-e", "inject={}:signal=KILL:when=2".format(syscall),
                     BIN, "--store", str(self.store), "capture", "--log", str(self.log)],
                    capture_output=True, timeout=60)
                self.assertNotEqual(killed.returncode, 0, killed.stderr)
                leftovers = self.half_pairs()
                self.assertNotEqual(leftovers, [], self.snapshots())

                listed = self.history()
                self.assertTrue(all("txt_path" in entry for entry in listed), listed)
                first = self.gc()
                self.assertEqual(first["remaining_snapshots"], len(listed))
                self.assertEqual(first["removed_snapshots"], 0)
                # An hour later every leftover is stale and goes, counted as files only.
                hours_ago = time.time() - 2 * 3600
                for name in self.half_pairs():
                    os.utime(self.folder / name, (hours_ago, hours_ago))
                second = self.gc()
                self.assertEqual(second["removed_snapshots"], 0)
                self.assertEqual(first["removed_files"] + second["removed_files"], len(leftovers))
                self.assertEqual(self.half_pairs(), [])
                self.assertEqual(second["remaining_snapshots"], len(self.history()))


class MessagesTest(StoreTest):
    """Errors and hints name what the user can act on: the file, folder or program that failed,
    and the command-line options to pass."""

    def setUp(self):
        super().setUp()
        self.log = self.dir / "app.log"
        self.log.write_text(LOG_LINES)
        self.afile = self.dir / "afile"
        self.afile.write_text("not a folder")

    def test_io_errors_name_their_subject(self):
        missing = self.dir / "missing" / "x.log"
        folder = self.dir / "taken"
        folder.mkdir()
        flat = self.dir / "flat-store"
        flat.mkdir()
        (flat / "snapshots").write_text("not a folder")
        program = self.dir / "no-such-program"
        cases = [
            (["run", "--", str(program)],
             "I/O error: `{}`: No such file or directory (os error 2)".format(program)),
            (["run", "--", "no-such-program-zz"],
             "I/O error: `no-such-program-zz`: No such file or directory (os error 2)"),
            (["see", "--log", str(missing)],
             "I/O error: `{}`: No such file or directory (os error 2)".format(missing)),
            (["--store", str(self.afile), "capture", "--log", str(self.log)],
             "I/O error: `{}`: File exists (os error 17)".format(self.afile)),
            (["see", "--log", str(self.log), "--out", str(self.afile / "x.txt")],
             "I/O error: `{}`: File exists (os error 17)".format(self.afile)),
            (["see", "--log", str(self.log), "--out", str(folder)],
             "I/O error: `{}`: Is a directory (os error 21)".format(folder)),
            (["--store", str(flat), "history"],
             "I/O error: `{}`: Not a directory (os error 20)".format(flat / "snapshots")),
            (["--store", str(flat), "gc"],
             "I/O error: `{}`: Not a directory (os error 20)".format(flat / "snapshots")),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = run(args) if args[0] == "--store" else self.vistrel(*args)
                self.assertEqual((result.status, result.err), (1, "error: " + expected + "\n"))
                self.assertEqual(result.stdout, b"")

    def test_a_log_beside_a_failing_cdp_collector_is_named(self):
        missing = self.dir / "missing.log"
        result = self.failing("see", "--cdp", "1", "--log", str(missing))
        self.assertEqual(result.err, "error: I/O error: `{}`: No such file or directory "
                                     "(os error 2)\n".format(missing))

    def test_an_unreadable_newest_snapshot_is_named(self):
        folder = self.store / "snapshots"
        folder.mkdir(parents=True)
        corrupt = folder / "20240501T102030Z-app-log.json"
        corrupt.write_text("\n")
        corrupt.with_suffix(".txt").write_text("# vistrel app-log\n")
        result = self.failing("see", "--log", str(self.log), "--diff")
        self.assertEqual(result.err, "error: JSON serialization/deserialization error: `{}`: EOF "
                                     "while parsing a value at line 2 column 0\n".format(corrupt))
        self.assertEqual(result.stdout, b"")

    def test_hints_name_command_line_options(self):
        with self.log.open("a") as log:
            for n in range(60):
                log.write("2024-05-01T10:21:{:02}Z INFO line number {}\n".format(n, n))
        text = self.ok("see", "--log", str(self.log), "--sections", "logs", "--budget", "400").out
        self.assertRegex(text, r"\n\.\.\. \(\+\d+ omitted; use --full or --section logs\)\n$")
        result = self.failing("see", "http://10.1.2.3:9222")
        self.assertEqual(result.err, "error: connection failed: refused non-loopback CDP host "
                                     "`10.1.2.3` (pass --allow-remote-cdp / allow_remote=true to "
                                     "opt in)\n")
        first = self.ok("capture", "--log", str(self.log), "--json").out
        with self.log.open("a") as log:
            for n in range(20):
                log.write("2024-05-01T10:22:{:02}Z WARN one more {}\n".format(n, n))
        second = self.ok("capture", "--log", str(self.log), "--json").out
        diff = self.ok("diff", json.loads(first)["id"], json.loads(second)["id"], "--budget",
                       "80").out
        self.assertRegex(diff, r"\n\.\.\. \(\+\d+ omitted; use --full\)\n$")


class ProcessTest(StoreTest):
    def test_see_pid_of_a_local_process(self):
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(60)"])
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        snapshot = json.loads(self.ok("see", "--pid", str(child.pid), "--json",
                                      "--sections", "logs,network").out)
        self.assertEqual(snapshot["target"]["pid"], child.pid)
        self.assertEqual(snapshot["target"]["kind"], "native")
        self.assertIn("python", snapshot["target"]["label"])

    def test_sockets_past_the_cap_are_counted_and_marked(self):
        script = ("import socket, sys, time\n"
                  "held = []\n"
                  "for _ in range(602):\n"
                  "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                  "    s.bind(('127.0.0.1', 0))\n"
                  "    held.append(s)\n"
                  "print('ready', flush=True)\n"
                  "time.sleep(60)\n")
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
        self.addCleanup(child.stdout.close)
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        self.assertEqual(child.stdout.readline(), b"ready\n")
        network = json.loads(self.ok("see", "--pid", str(child.pid), "--json",
                                     "--sections", "network").out)["network"]
        self.assertEqual(len(network["sockets"]), 500)
        self.assertEqual(network["total_sockets"], 602)
        self.assertTrue(network["truncated"])

    def test_see_of_a_missing_process(self):
        result = self.failing("see", "--pid", "4294967295")
        self.assertEqual(result.err, "error: target not found: process pid 4294967295 not found\n")


class RoutingTest(StoreTest):
    def test_routes_that_find_nothing(self):
        cases = [
            (["zz-no-such-thing-zz"], "error: target not found: no process matching "
                                      "`zz-no-such-thing-zz`\n"),
            (["cdp:zz-no-such-thing-zz"], "error: target not found: no running CDP target "
                                          "matching `zz-no-such-thing-zz` on default/detected "
                                          "local CDP ports\n"),
            (["--cdp", "1"], "error: connection failed: "),
            (["http://10.1.2.3:9222"], "error: connection failed: refused non-loopback CDP host"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertTrue(self.failing("see", *args).err.startswith(expected))

    def test_files_beside_a_failing_cdp_collector_still_capture(self):
        log = self.dir / "side.log"
        log.write_text(LOG_LINES)
        snapshot = json.loads(self.ok("see", "--cdp", "1", "--log", str(log), "--json").out)
        self.assertEqual(snapshot["target"]["label"], "side.log")
        self.assertEqual(snapshot["target"]["kind"], "cdp")
        self.assertTrue(snapshot["warnings"][0].startswith("collector `cdp` failed: "))


def process_ended(pid, timeout=5):
    """True once `pid` is gone or a zombie nobody reaps."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open("/proc/{}/stat".format(pid)) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.02)
    return False


def processes_with_argument(argument):
    """Pids of the processes whose command line holds `argument` as a word of its own."""
    word = b"\0" + argument.encode() + b"\0"
    found = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/{}/cmdline".format(name), "rb") as cmdline:
                if word in b"\0" + cmdline.read():
                    found.append(int(name))
        except (OSError, ValueError):
            continue
    return found


class RunTest(StoreTest):
    def test_run_records_output_and_exit_code(self):
        result = self.ok_with_child_output("run", "--", "sh", "-c", "echo hello out; echo oops >&2; exit 3")
        self.assertIn("hello out", result.err)
        self.assertIn("oops", result.err)
        self.assertTrue(result.out.startswith("# vistrel "), result.out)
        self.assertIn("hello out", result.out)
        self.assertIn("exit_code", result.out)
        out = self.dir / "run.json"
        result = self.ok_with_child_output("run", "--out", str(out), "--json", "sh", "-c",
                                           "echo to-stdout; exit 3")
        self.assertTrue(result.out.startswith("to-stdout\n"), result.out)
        summary = json.loads(result.out[len("to-stdout\n"):])
        self.assertEqual(summary["exit_code"], 3)
        self.assertIsNone(summary["saved_id"])
        self.assertIsNone(summary["json_path"])
        self.assertTrue(summary["summary"].endswith("id=unsaved ({}B)".format(out.stat().st_size)))
        snapshot = json.loads(out.read_text())
        self.assertEqual(snapshot["target"]["label"], "sh")
        self.assertEqual(snapshot["target"]["extra"]["exit_code"], "3")

    def test_run_captures_a_still_running_child_after_the_watch(self):
        out = self.dir / "run.json"
        started = time.monotonic()
        result = self.ok("run", "--watch", "500", "--quiet", "--json", "--out", str(out), "--",
                         "sleep", "60")
        self.assertLess(time.monotonic() - started, 30)
        self.assertIsNone(json.loads(result.out)["exit_code"])
        self.assertEqual(json.loads(out.read_text())["target"]["extra"]["state"],
                         "running_at_capture")

    def test_quiet_run_with_save_prints_only_the_snapshot(self):
        result = self.ok("run", "--quiet", "--save", "--", "sh", "-c", "echo quiet-line")
        self.assertIn("quiet-line", result.out)
        self.assertEqual(len(self.snapshots()), 2)

    def test_run_of_a_missing_program_fails(self):
        result = self.failing("run", "--", str(self.dir / "no-such-program"))
        self.assertEqual(result.stdout, b"")

    def test_ending_vistrel_ends_its_child(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                run = subprocess.Popen([BIN, "--store", str(self.store), "run", "--", "sh", "-c",
                                        "echo $$; exec sleep 300"], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
                self.addCleanup(run.stderr.close)
                self.addCleanup(run.stdout.close)
                child = int(run.stderr.readline())
                run.send_signal(signal_number)
                self.assertEqual(run.wait(timeout=10), -signal_number)
                self.assertTrue(process_ended(child), "child {} still runs".format(child))

    def test_a_signal_in_the_first_milliseconds_leaves_no_child(self):
        signals = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
        orphans = []
        for trial in range(66):
            # A sleep no other process runs, found by its argument once vistrel has ended.
            tag = "{}.{}".format(1000 + trial, os.getpid())
            run = subprocess.Popen([BIN, "--store", str(self.store), "run", "--quiet", "--",
                                    "sleep", tag], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            time.sleep((trial % 11) / 1000)
            run.send_signal(signals[trial % 3])
            run.wait(timeout=10)
            left = [pid for pid in processes_with_argument(tag) if not process_ended(pid)]
            for pid in left:
                os.kill(pid, signal.SIGKILL)
            orphans += left
        self.assertEqual(orphans, [])

    def ok_with_child_output(self, *args):
        result = self.vistrel(*args)
        self.assertEqual(result.status, 0, result.err)
        return result


class McpTest(StoreTest):
    def test_mcp_with_empty_input_ends_at_once(self):
        result = self.ok("mcp", stdin=b"")
        self.assertEqual(result.stdout, b"")


class ChromiumTest(StoreTest):
    def setUp(self):
        super().setUp()
        self.server = FixtureServer(SOURCE_DIR / "tests" / "fixtures" / "demo")
        self.addCleanup(self.server.close)
        # A port on the command line, so that the browser's process names its endpoint.
        self.browser = start_chromium(
            self, "http://127.0.0.1:{}/index.html".format(self.server.port), free_port())
        time.sleep(1)

    def check_demo_page(self, *selector):
        snapshot = json.loads(self.ok("see", *selector, "--json", "--watch", "300").out)
        self.assertEqual(snapshot["target"]["kind"], "cdp")
        self.assertEqual(snapshot["target"]["label"], "Vistrel demo shop")
        names = [node["name"] for node in snapshot["ui"]["nodes"]]
        self.assertIn("Checkout", names)
        return snapshot

    def test_see_through_cdp_port_and_endpoint_url(self):
        port = self.browser.port
        self.check_demo_page("cdp:{}".format(port))
        self.check_demo_page("http://127.0.0.1:{}".format(port))
        self.check_demo_page("--cdp", str(port))
        text = self.ok("see", "cdp:{}".format(port)).out
        self.assertTrue(text.startswith("# vistrel "), text)

    def test_see_pid_of_the_browser_captures_both_sides(self):
        snapshot = json.loads(self.ok("see", "--pid", str(self.browser.process.pid), "--json",
                                      "--sections", "ui").out)
        self.assertEqual(snapshot["target"]["kind"], "cdp+native")
        self.assertEqual(snapshot["target"]["label"], "Vistrel demo shop")
        self.assertEqual(snapshot["target"]["pid"], self.browser.process.pid)
        self.assertEqual(snapshot["target"]["extra"]["cdp_port"], str(self.browser.port))

    def test_a_missing_log_beside_the_page_is_named_in_a_warning(self):
        missing = self.dir / "missing.log"
        snapshot = json.loads(self.ok("see", "cdp:{}".format(self.browser.port), "--log",
                                      str(missing), "--json", "--sections", "logs").out)
        self.assertIn("collector `native` failed: I/O error: `{}`: No such file or directory "
                      "(os error 2)".format(missing), snapshot["warnings"])

    def test_targets_lists_the_page(self):
        entries = json.loads(self.ok("targets", "--cdp", str(self.browser.port), "--json").out)
        self.assertTrue(any(entry["title"] == "Vistrel demo shop" for entry in entries), entries)


if __name__ == "__main__":
    unittest.main()
