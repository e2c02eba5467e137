"""The command line itself, the store commands and diff: no capture needed."""

import json
import os
import shutil
import stat
import subprocess
import unittest

from support import BIN, SOURCE_DIR, StoreTest, free_port, run

GOLDEN = SOURCE_DIR / "tests" / "fixtures" / "snapshot_golden.json"
TEXT_SNAPSHOT = "# vistrel app (native) pid=1\n[ui] 0 nodes\n[logs] 1 entries\n  info hello\n"


class CommandLineTest(StoreTest):
    def test_no_arguments_print_root_help_as_usage_error(self):
        result = run([])
        self.assertEqual(result.status, 2)
        self.assertEqual(result.stdout, b"")
        self.assertIn("Usage:", result.err)
        self.assertIn("history", result.err)

    def test_usage_errors_end_with_status_two_and_nothing_on_stdout(self):
        cases = [
            (["--store", "D"], "requires a subcommand"),
            (["--store", "a", "--store", "b", "history"], "cannot be used multiple times"),
            (["--store=", "history"], "a value is required"),
            (["see", "--pid", "0"], "value must be >= 1"),
            (["see", "--pid", "abc"], "invalid positive integer `abc`"),
            (["see", "--pid", "4294967296"], "invalid positive integer `4294967296`"),
            (["see", "--timeout", "0"], "value must be >= 1"),
            (["see", "--full=true"], "unexpected value"),
            (["see", "--json", "--json"], "cannot be used multiple times"),
            (["see", "-dash"], "unexpected argument '-dash'"),
            (["capture", "--save"], "unexpected argument '--save'"),
            (["diff", "a"], "<NEW>"),
            (["history", "1", "2"], "unexpected argument '2'"),
            (["gc", "--days", "1.5"], "invalid value '1.5'"),
            (["targets", "--timeout", "0"], "value must be >= 1"),
            (["run"], "<COMMAND>"),
            (["frobnicate"], "unrecognized subcommand"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.status, 2, result.err)
                self.assertEqual(result.stdout, b"")
                self.assertIn(needle, result.err)
                self.assertIn("Usage: vistrel", result.err)

    def test_help_and_version_go_to_stdout_with_status_zero(self):
        cases = [
            (["--version"], "vistrel 0.1.0\n"),
            (["see", "--version"], "0.1.0"),
            (["help", "see"], "Also write the rendered output to this file path"),
            (["run", "--help"], "Command and arguments to execute (pass after `--`)"),
            (["--help"], "CLI and MCP entrypoint for vistrel."),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.stderr, b"")
                self.assertIn(needle, result.out)

    def test_command_errors_end_with_status_one_and_one_error_line(self):
        cases = [
            (["see", "--sections", "foo"],
             "error: unknown section `foo` (expected one of: ui, logs, network, storage, all)\n"),
            (["see", "--sections", ","], "error: at least one section must be enabled\n"),
            (["targets", "--cdp", "9222,abc"], "error: invalid CDP port `abc` (expected 1..=65535)\n"),
            (["targets", "--cdp=0"], "error: CDP port must be between 1 and 65535\n"),
            (["see"], "error: target not found: no target specified; pass a target name/ID, "
                      "--cdp <endpoint>, --pid <pid>, --log <path>, or --storage-dir <path>\n"),
            (["see", "  "], "error: target not found: no target specified"),
            (["see", "cdp:  "], "error: target not found: empty `cdp:` selector; pass "
                                "`cdp:<port>`, `cdp:<url>`, or `cdp:<query>`\n"),
            (["see", "native:pid-0"], "error: target not found: invalid native target id "
                                      "`native:pid-0`\n"),
            (["see", "native:pid-12-HWND-1a"], "invalid native target id `native:pid-12-HWND-1a`"),
            (["diff", " ", "b"], "error: snapshot reference must not be empty\n"),
            (["diff", "../nothing-here", "b"],
             "error: snapshot file `../nothing-here` does not exist\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = self.failing(*args)
                self.assertEqual(result.stdout, b"")
                self.assertIn(expected, result.err)

    def test_protected_inputs_are_refused(self):
        protected = str(self.dir / "tarn-mux")
        for command in (["history"], ["targets", "--cdp", "1"], ["mcp"], ["gc"]):
            with self.subTest(command=command):
                result = run(["--store", protected] + command)
                self.assertEqual(result.status, 1)
                self.assertTrue(result.err.startswith(
                    "error: refused to inspect ADR-006 denied target `{}`: ".format(protected)),
                    result.err)
        result = self.failing("see", " tarn-mux ")
        self.assertEqual(result.err, "error: refused to inspect ADR-006 denied target `tarn-mux`: "
                                     "protected by ADR-006 proxy denylist\n")
        header = self.dir / "denied.txt"
        header.write_text("# vistrel tarn-mux (native)\n")
        result = self.failing("diff", str(header), str(header))
        self.assertEqual(result.err, "error: refused to inspect ADR-006 denied target "
                                     "`# vistrel tarn-mux (native)`: protected by ADR-006 proxy "
                                     "denylist\n")

    def test_store_comes_from_vistrel_home_unless_given(self):
        shutil.copy(GOLDEN, self.dir / "x.json")
        home = self.dir / "home"
        (home / "snapshots").mkdir(parents=True)
        shutil.copy(GOLDEN, home / "snapshots" / "saved.json")
        result = run(["diff", "saved", "saved"], env={"VISTREL_HOME": str(home)})
        self.assertEqual((result.status, result.out), (0, "unchanged\n"), result.err)
        result = run(["--store", str(self.store), "diff", "saved", "saved"],
                     env={"VISTREL_HOME": str(home)})
        self.assertEqual(result.status, 1)
        self.assertIn("error: snapshot `saved` not found (checked path and ", result.err)

    def test_edge_inputs_get_true_texts(self):
        storage = self.dir / "fx" / "storage"
        storage.mkdir(parents=True)
        (storage / "a.txt").write_text("a")
        trail = self.dir / "trail"
        too_large = "18446744073709551616"
        # (arguments, status, stream, expected text, text that must not appear)
        cases = [
            (["see", "--watch", too_large], 2, "err", "number too large to fit in target type",
             "invalid digit"),
            (["history", too_large], 2, "err", "number too large to fit in target type", None),
            (["gc", "--days", "+" + too_large], 2, "err", "number too large to fit in target type",
             None),
            (["gc", "--max-mb", too_large], 2, "err", "number too large to fit in target type",
             None),
            (["gc", "--max-mb", "-1"], 2, "err", "invalid digit found in string", None),
            (["help", "help"], 0, "out", "Usage: vistrel help [COMMAND]", None),
            (["help", "--help"], 0, "out", "Usage: vistrel help [COMMAND]", None),
            (["--help"], 0, "out", "[env: VISTREL_HOME]", "VISTREL_HOME="),
            (["history", "--help"], 0, "out", "(default: 20)\n", "[default: 20]"),
            (["diff", "/dev/null", "/dev/null"], 1, "err",
             "error: snapshot `/dev/null` is not a regular file\n", None),
            (["see", "--storage-dir", str(storage) + "/", "--out", str(trail) + "/"], 1, "err",
             "error: invalid output path `{}/`\n".format(trail), None),
            (["see", "--storage-dir", str(storage) + "//", "--json"], 0, "out",
             '"label": "storage"', None),
            (["see", "--storage-dir", str(storage) + "/.", "--json"], 0, "out",
             '"label": "storage"', '"local"'),
            (["see", "--storage-dir", str(storage) + "/./", "--sections", "storage"], 0, "out",
             '" [storage]\n', "[.]"),
        ]
        for args, status, stream, expected, absent in cases:
            with self.subTest(args=args):
                result = self.vistrel(*args, timeout=20)
                self.assertEqual(result.status, status, result.err)
                text = result.out if stream == "out" else result.err
                self.assertIn(expected, text)
                if absent:
                    self.assertNotIn(absent, text)
        self.assertFalse(trail.exists())
        saved = self.ok("capture", "--storage-dir", str(storage) + "/").out
        self.assertIn('summary: "storage" (native)', saved)
        self.assertRegex(saved, r"saved: .*-storage\.txt\n")

    def test_closed_stdout_is_an_io_error(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        done = subprocess.run([BIN, "--store", str(self.store), "history"], stdout=write_end,
                              stderr=subprocess.PIPE, timeout=30)
        os.close(write_end)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr.decode(), r"^error: I/O error: .+ \(os error \d+\)\n$")


class StoreCommandsTest(StoreTest):
    def test_history_and_gc_of_an_empty_store(self):
        self.assertEqual(self.ok("history").out, "(no saved snapshots)\n")
        self.assertEqual(self.ok("history", "0", "--json").out, "[]\n")
        self.assertEqual(self.ok("gc").out,
                         "removed 0 snapshots (0 files, freed 0B); remaining 0 snapshots (0B)\n")
        report = json.loads(self.ok("gc", "--json", "--days", "0", "--max-mb", "0").out)
        self.assertEqual(list(report), ["removed_snapshots", "removed_files", "freed_bytes",
                                        "remaining_snapshots", "remaining_bytes"])
        self.assertFalse(self.store.exists())

    def test_history_zero_never_reads_the_store(self):
        self.store.write_text("not a folder")
        self.assertEqual(self.ok("history", "0").out, "(no saved snapshots)\n")

    def test_history_lists_saved_files_newest_first(self):
        folder = self.store / "snapshots"
        folder.mkdir(parents=True)
        for name in ["20240501T102030Z-000-shop", "20240502T102030Z-000-shop"]:
            shutil.copy(GOLDEN, folder / (name + ".json"))
            (folder / (name + ".txt")).write_text(TEXT_SNAPSHOT)
        lines = self.ok("history").out.splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith("20240502T102030Z-000-shop | 2024-05-02T10:20:30Z | "
                                            "cdp+native | \"Shop — \"Orders\"\" | "), lines[0])
        listed = json.loads(self.ok("history", "1", "--json").out)
        self.assertEqual([entry["id"] for entry in listed], ["20240502T102030Z-000-shop"])
        self.assertEqual(json.loads(self.ok("gc", "--json", "--days", "0").out)["removed_snapshots"],
                         2)
        self.assertEqual(self.ok("history").out, "(no saved snapshots)\n")

    def test_gc_refuses_nothing_when_store_missing(self):
        self.ok("gc", "--max-mb", "17592186044416")


class DiffTest(StoreTest):
    def write(self, name, content):
        path = self.dir / name
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content, encoding="utf-8")
        return str(path)

    def test_json_snapshots_diff_structurally(self):
        old = self.write("old.json", GOLDEN.read_text(encoding="utf-8"))
        changed = json.loads(GOLDEN.read_text(encoding="utf-8"))
        changed["target"]["title"] = "Other title"
        new = self.write("new.json", json.dumps(changed))
        self.assertEqual(self.ok("diff", old, old).out, "unchanged\n")
        self.assertEqual(self.ok("diff", old, old, "--json").out, "{}\n")
        diff = json.loads(self.ok("diff", old, new, "--json").out)
        self.assertEqual(list(diff), ["meta"])
        self.assertIn("Other title", self.ok("diff", old, new).out)

    def test_text_snapshots_diff_by_lines(self):
        text = self.write("a.txt", TEXT_SNAPSHOT)
        bom = self.write("b.txt", "\ufeff\ufeff" + TEXT_SNAPSHOT)
        other = self.write("c.txt", TEXT_SNAPSHOT.replace("hello", "goodbye"))
        self.assertEqual(self.ok("diff", bom, bom).out, "unchanged\n")
        self.assertEqual(json.loads(self.ok("diff", text, text, "--json").out),
                         {"diff": "unchanged", "unchanged": True})
        self.assertIn("goodbye", self.ok("diff", text, other).out)
        cut = json.loads(self.ok("diff", text, text, "--budget", "5", "--json").out)
        self.assertEqual(cut, {"diff": "unch…", "unchanged": True})
        self.assertEqual(self.ok("diff", text, text, "--budget", "5", "--full").out, "unchanged\n")
        self.assertEqual(self.ok("diff", text, text, "--budget", "1").out, "u\n")

    def test_json_against_text_compares_rendered_text(self):
        golden = self.write("g.json", GOLDEN.read_text(encoding="utf-8"))
        text = self.write("t.txt", TEXT_SNAPSHOT)
        result = self.ok("diff", golden, text)
        self.assertNotEqual(result.out, "unchanged\n")

    def test_store_ids_and_extensions(self):
        folder = self.store / "snapshots"
        folder.mkdir(parents=True)
        shutil.copy(GOLDEN, folder / "both.json")
        (folder / "both.txt").write_text("not a snapshot")
        (folder / "plain.txt").write_text(TEXT_SNAPSHOT)
        (folder / "json-in.txt").write_text(GOLDEN.read_text(encoding="utf-8"))
        self.assertEqual(self.ok("diff", " both ", "both").out, "unchanged\n")
        self.assertEqual(self.ok("diff", "json-in", str(GOLDEN)).out, "unchanged\n")
        self.assertEqual(self.ok("diff", "plain", "plain").out, "unchanged\n")
        upper = self.write("upper.JSON", GOLDEN.read_text(encoding="utf-8"))
        self.assertEqual(self.ok("diff", upper, upper, "--json").out, "{}\n")

    def test_refused_references(self):
        text_in_json = self.write("text.json", TEXT_SNAPSHOT)
        no_header = self.write("plain.txt", "hello\n")
        upper_header = self.write("upper.txt", "# VISTREL x\n")
        binary = self.write("bin.txt", b"\xff\xfe\x00")
        folder = self.dir / "folder"
        folder.mkdir()
        cases = [
            (text_in_json, "error: invalid snapshot JSON in `{}`: ".format(text_in_json)),
            (no_header, "error: `{}` is not a valid vistrel snapshot (expected Snapshot JSON or "
                        "`# vistrel ` text header)\n".format(no_header)),
            (upper_header, "is not a valid vistrel snapshot"),
            (binary, "error: snapshot `{}` is not valid UTF-8: ".format(binary)),
            (str(folder), "error: snapshot `{}` is not a regular file\n".format(folder)),
            ("nothing", "error: snapshot `nothing` not found (checked path and "),
        ]
        for reference, expected in cases:
            with self.subTest(reference=reference):
                result = self.failing("diff", reference, reference)
                self.assertIn(expected, result.err)

    def test_links_are_refused_and_fifos_never_block(self):
        target = self.write("real.txt", TEXT_SNAPSHOT)
        link = self.dir / "link.txt"
        link.symlink_to(target)
        dangling = self.dir / "dangling.txt"
        dangling.symlink_to(self.dir / "missing.txt")
        for path in [link, dangling]:
            result = self.failing("diff", str(path), target)
            self.assertIn("is not a regular file", result.err)
        fifo = self.dir / "pipe.txt"
        os.mkfifo(fifo)
        result = self.failing("diff", str(fifo), target, timeout=20)
        self.assertIn("snapshot `{}` is not a regular file".format(fifo), result.err)

    def test_size_limit(self):
        limit = 8388608
        exact = self.dir / "exact.txt"
        exact.write_bytes(TEXT_SNAPSHOT.encode() + b" " * (limit - len(TEXT_SNAPSHOT)))
        self.ok("diff", str(exact), str(exact))
        over = self.dir / "over.txt"
        over.write_bytes(exact.read_bytes() + b" ")
        result = self.failing("diff", str(over), str(exact))
        self.assertIn("exceeds maximum readable size of 8388608 bytes", result.err)


class TargetsTest(StoreTest):
    def test_targets_on_an_empty_machine(self):
        port = str(free_port())
        result = self.ok("targets", "--cdp", port)
        self.assertEqual(result.out,
                         "(no targets found; try `vistrel see --pid <PID>`, `--cdp <ENDPOINT>`, "
                         "`--log <PATH>`, or `--storage-dir <DIR>`)\n")
        self.assertEqual(self.ok("targets", "--cdp", port, "--json").out, "[]\n")


if __name__ == "__main__":
    unittest.main()
