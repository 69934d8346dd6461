#!/usr/bin/env python3
"""The reports of `quambo --check`, each read back by a parser as its users'
tools read it: JSON lines by Python's json module (the autograder result
layout), TAP by the small parser below, JUnit XML validated by xmllint
against tests/junit.xsd and read by ElementTree, CSV by Python's csv module.
Also: the exit status of each end, the same report and messages whether the
sources are checked one at a time or eight at once, and no trace of a hidden
test's data or results in any form.

    python3 tests/check_reports_test.py --binary build/src/quambo
"""

import argparse
import csv
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = None  # set from the command line

EXERCISE = r'''
title = "Echo & sum <checked>"
statement = "Write the sum."
max_steps = 10000

[[test]]
name = "sum # one"
data = "3 4 "
results = " 7"

[[test]]
name = "sum from a file"
data_file = "two.dat"
results = " 42"

[[test]]
name = "secret"
hidden = true
data = "SECRET-DATA 1 "
results = "SECRET-RESULTS"
'''

SUM = " INI\n STA F\n INI\n ADD F\n OTC\n HLT\nF DS 1\n END\n"
ECHO = "L INA\n OTA\n BRN L\n END\n"  # writes its data back: the hidden test's too
BROKEN = " XYZ\n END\n"

FORMS = ("text", "tap", "junit", "json", "csv")


def run(folder, *arguments):
    done = subprocess.run([BINARY, *arguments], cwd=folder, capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def parse_tap(text):
    """The test points of a TAP 14 stream: (ok, number, description, yaml)."""
    lines = text.split("\n")
    assert lines[0] == "TAP version 14", lines[0]
    plan = re.fullmatch(r"1\.\.(\d+)", lines[1])
    assert plan, lines[1]
    assert lines[-1] == "", "the stream ends with a line end"
    points = []
    i = 2
    while i < len(lines) - 1:
        point = re.fullmatch(r"(ok|not ok) (\d+) - (.*)", lines[i])
        assert point, "not a test point: %r" % lines[i]
        description = point.group(3)
        assert not re.search(r"(?<!\\)#", description), "an unescaped # in %r" % description
        i += 1
        block = {}
        if lines[i] == "  ---":
            i += 1
            while lines[i] != "  ...":
                key, value = re.fullmatch(r"  ([a-z]+): (.*)", lines[i]).groups()
                block[key] = json.loads(value)  # JSON strings, which YAML reads too
                i += 1
            i += 1
        points.append((point.group(1) == "ok", int(point.group(2)),
                       re.sub(r"\\(.)", r"\1", description), block))
    assert [p[1] for p in points] == list(range(1, int(plan.group(1)) + 1)), "numbered 1 to N"
    return points


class Reports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quambo-check-")
        files = {"e.toml": EXERCISE, "two.dat": "12\r\n30\r\n", "sum.asm": SUM,
                 "echo.asm": ECHO, "broken.asm": BROKEN, 'we,ird "name" &<.asm': SUM}
        for name, text in files.items():
            with open(os.path.join(cls.folder, name), "w", newline="") as out:
                out.write(text)
        cls.sources = ["sum.asm", "echo.asm", "broken.asm", "missing.asm",
                       'we,ird "name" &<.asm']
        cls.reports = {}
        for form in FORMS:
            cls.reports[form] = run(cls.folder, "--check", "e.toml", *cls.sources,
                                    "--report", form)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_every_form_ends_with_the_same_status_and_messages(self):
        for form in FORMS:
            status, _, errors = self.reports[form]
            self.assertEqual(1, status, form)  # a source did not assemble, one is missing
            self.assertEqual(
                "broken.asm:1:2: error: Unknown symbol encountered\n"
                "    1 |  XYZ\n"
                "      |  ^~~\n"
                "quambo: 1 error\n"
                "quambo: cannot read missing.asm: No such file or directory\n", errors)

    def test_json_is_the_autograder_layout_one_line_per_source(self):
        lines = self.reports["json"][1].split("\n")
        self.assertEqual("", lines.pop())
        results = [json.loads(line) for line in lines]
        self.assertEqual(self.sources, [r["extra_data"]["source"] for r in results])
        for result in results:
            self.assertEqual({"tests", "score", "output", "extra_data"}, set(result))
            self.assertEqual(["sum # one", "sum from a file", "secret"],
                             [t["name"] for t in result["tests"]])
            for test in result["tests"]:
                self.assertEqual({"name", "score", "max_score", "status", "output", "extra_data"},
                                 set(test))
                self.assertIn(test["status"], ("passed", "failed"))
                self.assertEqual(1 if test["status"] == "passed" else 0, test["score"])
                self.assertEqual(1, test["max_score"])
            self.assertEqual(sum(t["score"] for t in result["tests"]), result["score"])
        sum_result, echo, broken, missing, weird = results
        self.assertEqual([1, 1, 0], [t["score"] for t in sum_result["tests"]])
        self.assertEqual({"hidden": False, "data": "3 4 ", "expected": " 7", "actual": " 7",
                          "stop": "halt"}, sum_result["tests"][0]["extra_data"])
        self.assertEqual({"hidden": True}, sum_result["tests"][2]["extra_data"])
        self.assertEqual("", sum_result["tests"][2]["output"])
        self.assertEqual("3 4 \x1a", echo["tests"][0]["extra_data"]["actual"])
        self.assertEqual("No more data at 0", echo["tests"][0]["extra_data"]["stop"])
        self.assertIn("results: line 1, column 1 differs:", echo["tests"][0]["output"])
        self.assertFalse(broken["extra_data"]["assembled"])
        self.assertEqual(0, broken["extra_data"]["tests_run"])
        self.assertTrue(broken["output"].startswith("the source did not assemble\n"
                                                    "broken.asm:1:2: error:"))
        self.assertEqual("the source cannot be read: No such file or directory",
                         missing["tests"][0]["output"])
        self.assertEqual(sum_result["tests"], weird["tests"])
        self.assertEqual("Echo & sum <checked>", weird["extra_data"]["exercise"])

    def test_tap_reads_as_a_stream_of_test_points(self):
        points = parse_tap(self.reports["tap"][1])
        self.assertEqual(15, len(points))
        self.assertEqual([True, True, False], [p[0] for p in points[:3]])
        self.assertEqual("sum.asm: sum # one", points[0][2])
        self.assertEqual({}, points[2][3])  # a hidden failure says nothing more
        echo_first = points[3][3]
        self.assertEqual(" 7", echo_first["expected"])
        self.assertEqual("3 4 \x1a", echo_first["got"])
        self.assertTrue(echo_first["message"].startswith('data: "3 4 "\nresults: line 1'))
        self.assertEqual({"message": "the source did not assemble"}, points[6][3])
        self.assertEqual({"message": "the source cannot be read: No such file or directory"},
                         points[9][3])
        self.assertEqual('we,ird "name" &<.asm: sum # one', points[12][2])

    def test_junit_is_valid_against_the_schema_and_counts_right(self):
        if shutil.which("xmllint") is None:
            self.fail("xmllint is not installed (Debian's libxml2-utils)")
        path = os.path.join(self.folder, "report.xml")
        with open(path, "w") as out:
            out.write(self.reports["junit"][1])
        checked = subprocess.run(["xmllint", "--noout", "--schema",
                                  os.path.join(HERE, "junit.xsd"), path],
                                 capture_output=True, text=True)
        self.assertEqual(0, checked.returncode, checked.stderr)
        root = ElementTree.parse(path).getroot()
        self.assertEqual("testsuites", root.tag)
        self.assertEqual("Echo & sum <checked>", root.get("name"))
        self.assertEqual(self.sources, [s.get("name") for s in root])
        for suite in list(root) + [root]:
            cases = suite.iter("testcase")
            cases = list(cases)
            self.assertEqual(int(suite.get("tests")), len(cases))
            self.assertEqual(int(suite.get("failures")), len(list(suite.iter("failure"))))
            self.assertEqual(int(suite.get("errors")), len(list(suite.iter("error"))))
        self.assertEqual((15, 5, 6), (int(root.get("tests")), int(root.get("failures")),
                                      int(root.get("errors"))))
        echo = root[1]
        self.assertEqual("echo.asm", echo[0].get("classname"))
        self.assertIn('expected " 7"', echo[0].find("failure").text)
        self.assertEqual("a hidden test failed", echo[2].find("failure").get("message"))
        broken = root[2][0].find("error")
        self.assertEqual("assembly", broken.get("type"))
        self.assertIn("Unknown symbol encountered", broken.text)

    def test_csv_has_a_row_per_source(self):
        rows = list(csv.reader(io.StringIO(self.reports["csv"][1])))
        self.assertEqual([["name", "passed", "run", "assembled"],
                          ["sum.asm", "2", "3", "yes"],
                          ["echo.asm", "0", "3", "yes"],
                          ["broken.asm", "0", "0", "no"],
                          ["missing.asm", "0", "0", "no"],
                          ['we,ird "name" &<.asm', "2", "3", "yes"]], rows)

    def test_text_has_a_line_per_test_and_the_difference_of_a_visible_one(self):
        text = self.reports["text"][1]
        self.assertTrue(text.startswith(
            "sum.asm: passed: sum # one\n"
            "sum.asm: passed: sum from a file\n"
            "sum.asm: failed: secret (hidden)\n"
            "sum.asm: 2 of 3 tests passed\n"
            "echo.asm: failed: sum # one\n"
            '    data: "3 4 "\n'
            "    results: line 1, column 1 differs:\n"
            '      expected " 7"\n'
            '      came     "3 4 \\x1a"\n'
            "                ^\n"
            "    the run stopped with No more data at 0; expected a halt\n"), text)
        self.assertIn("\nbroken.asm: did not assemble; no test run\n"
                      "missing.asm: cannot be read: No such file or directory; no test run\n",
                      text)

    def test_a_hidden_test_reveals_nothing_in_any_form(self):
        for form in FORMS:
            _, output, errors = self.reports[form]
            self.assertNotIn("SECRET", output + errors, form)


class Statuses(unittest.TestCase):
    def test_each_end_has_its_status(self):
        folder = tempfile.mkdtemp(prefix="quambo-check-")
        self.addCleanup(shutil.rmtree, folder)
        exercise = 'title = "t"\n[[test]]\nname = "n"\ndata = "1 2 "\nresults = " 3"\n'
        for name, text in {"e.toml": exercise, "bad.toml": exercise.replace("name", "nmae"),
                           "sum.asm": SUM, "echo.asm": ECHO, "broken.asm": BROKEN}.items():
            with open(os.path.join(folder, name), "w") as out:
                out.write(text)
        cases = [
            (0, ["--check", "e.toml", "sum.asm", "sum.asm"]),
            (5, ["--check", "e.toml", "sum.asm", "echo.asm"]),
            (1, ["--check", "e.toml", "echo.asm", "broken.asm"]),
            (1, ["--check", "e.toml", "sum.asm", "none.asm"]),
            (2, ["--check", "bad.toml", "sum.asm"]),
            (2, ["--check", "none.toml", "sum.asm"]),
            (2, ["--check", "e.toml"]),
        ]
        for status, arguments in cases:
            for form in FORMS:
                got, output, errors = run(folder, *arguments, "--report", form)
                self.assertEqual(status, got, (arguments, form, errors))
                if status == 2:
                    self.assertEqual("", output)
        _, _, errors = run(folder, "--check", "bad.toml", "sum.asm")
        self.assertEqual("bad.toml:3:1: error: unknown key 'nmae' in a [[test]]; "
                         "did you mean 'name'?\n", errors)


class Parallel(unittest.TestCase):
    def test_one_at_a_time_and_eight_at_once_give_the_same_report(self):
        folder = tempfile.mkdtemp(prefix="quambo-check-")
        self.addCleanup(shutil.rmtree, folder)
        with open(os.path.join(folder, "e.toml"), "w") as out:
            out.write(EXERCISE.replace('data_file = "two.dat"', 'data = "12 30 "'))
        # A class of sources that pass, fail, loop until the step limit, warn or do not assemble.
        shapes = [SUM, ECHO, BROKEN, "L BRN L\n END\n", " LDI 300\n OTC\n HLT\n END\n",
                  " INI\n INI\n ADD 0\n OTC\n HLT\n END\n"]
        rng = random.Random(1)
        sources = []
        for i in range(60):
            name = "s%02d.asm" % i
            with open(os.path.join(folder, name), "w") as out:
                out.write(rng.choice(shapes))
            sources.append(name)
        sources.insert(30, "missing.asm")
        for form in FORMS:
            serial = run(folder, "--check", "e.toml", *sources, "--report", form, "-j", "1")
            self.assertEqual(serial,
                             run(folder, "--check", "e.toml", *sources, "--report", form, "-j8"),
                             form)
            self.assertEqual(serial, run(folder, "--check", "e.toml", *sources, "--report", form),
                             form)


def main():
    global BINARY
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    arguments, rest = parser.parse_known_args()
    BINARY = os.path.abspath(arguments.binary)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
