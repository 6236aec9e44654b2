#!/usr/bin/env python3
"""scripts/layering on small trees of its own: what it refuses, what it lets through, and how it
says so."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "layering")

# A platform library with public and private headers, two programs with a folder of the same
# name each, and a tool as a ladder of two parts.
RULES = """
[modules]
base        lib/include            :
internals   lib/src                : base
one         one                    : base
two         two                    : base
tool        tool                   : tool-top
tool-top    tool/top               : tool-low
tool-low    tool/low               : base
tests       **/tests               : *
[generated]
gen/        base
[allowed]
{allowed}
"""

FILES = {
    "lib/include/lib/Api.h": "#pragma once\n",
    "lib/src/Api.cpp": '#include "lib/Api.h"\n#include "Private.h"\n',
    "lib/src/Private.h": "#pragma once\n",
    "one/store/Rows.h": '#pragma once\n#include "lib/Api.h"\n#include "gen/messages.pb.h"\n',
    "one/main.cpp": '#include "store/Rows.h"\n#include <vector>\n',
    "two/store/Rows.h": "#pragma once\n",
    "two/main.cpp": '#include "store/Rows.h"\n',
    "tool/main.cpp": '#include "top/Command.h"\n',
    "tool/top/Command.h": '#pragma once\n#include "low/Form.h"\n',
    "tool/low/Form.h": '#pragma once\n#include "lib/Api.h"\n',
    "one/tests/RowsTest.cpp": '#include "store/Rows.h"\n#include "Private.h"\n',
}


class LayeringTest(unittest.TestCase):
    def run_on(self, extra=None, allowed="", args=(), rules=None):
        """Runs the script on the tree above with `extra` files added ({path: text}, None
        removes one) and the rules above (or `rules`); returns (exit status, what it
        printed)."""
        with tempfile.TemporaryDirectory() as root:
            files = dict(FILES)
            files.update(extra or {})
            for path, text in files.items():
                if text is None:
                    continue
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            with open(os.path.join(root, "rules.txt"), "w", encoding="utf-8") as out:
                out.write(rules if rules is not None else RULES.format(allowed=allowed))
            subprocess.run(["git", "init", "-q", root], check=True)
            result = subprocess.run(
                [sys.executable, SCRIPT, "--root", root, "--rules",
                 os.path.join(root, "rules.txt"), *args],
                capture_output=True, text=True, timeout=60)
            return result.returncode, result.stdout + result.stderr

    def test_the_tree_as_laid_passes(self):
        # Each program's "store/Rows.h" is its own, a generated header is its module's, a system
        # header is none of the tree's, and a test may include private headers.
        status, out = self.run_on()
        self.assertEqual(status, 0, out)

    def test_a_forbidden_arrow_is_told_with_its_place_modules_and_rule(self):
        cases = [
            # A program into the platform's private headers.
            ("one/Reader.cpp", '#include "lib/Api.h"\n\n#include "Private.h"\n',
             "one/Reader.cpp:3: one -> internals (lib/src/Private.h): one may include base"),
            # One program into another's folder.
            ("two/Peek.cpp", '#include "one/store/Rows.h"\n',
             "two/Peek.cpp:1: two -> one (one/store/Rows.h): two may include base"),
            # Up the ladder, and a part past the one below it is fine (in turn).
            ("tool/low/Back.cpp", '#include "top/Command.h"\n',
             "tool/low/Back.cpp:1: tool-low -> tool-top (tool/top/Command.h)"),
            # Shipped code into the tests.
            ("lib/src/Uses.cpp", '#include "tests/RowsTest.cpp"\n',
             "lib/src/Uses.cpp:1: internals -> tests"),
        ]
        for path, text, message in cases:
            with self.subTest(path):
                status, out = self.run_on({path: text})
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)
                self.assertEqual(out.count("layering: "), 2, out)  # the arrow and the count

    def test_what_may_be_included_in_turn_passes(self):
        status, out = self.run_on({"tool/top/Uses.cpp": '#include "lib/Api.h"\n'})
        self.assertEqual(status, 0, out)

    def test_an_allowed_arrow_passes_until_it_is_gone(self):
        back = {"tool/low/Back.cpp": '#include "top/Command.h"\n'}
        entry = "tool/low/Back.cpp -> tool/top/Command.h  # removed next"
        status, out = self.run_on(back, allowed=entry)
        self.assertEqual(status, 0, out)
        status, out = self.run_on(allowed=entry)
        self.assertEqual(status, 1, out)
        self.assertIn("tool/low/Back.cpp -> tool/top/Command.h is allowed but no longer in the "
                      "tree: remove it from [allowed]", out)
        status, out = self.run_on(back, args=["--list"])
        self.assertIn("tool-low -> tool-top: 1 include  FORBIDDEN\n"
                      "    tool/low/Back.cpp:1 -> tool/top/Command.h", out)
        status, out = self.run_on(back, allowed=entry, args=["--list"])
        self.assertIn("tool-low -> tool-top: 1 include  forbidden, allowed for now", out)
        self.assertIn("tool -> tool-top: 1 include\n", out)

    def test_sources_that_include_each_others_headers_are_a_loop(self):
        pair = {
            "lib/src/Notifier.h": "#pragma once\n",
            "lib/src/Notifier.cpp": '#include "Notifier.h"\n#include "Listener.h"\n',
            "lib/src/Listener.h": "#pragma once\n",
            "lib/src/Listener.cpp": '#include "Listener.h"\n#include "Notifier.h"\n',
        }
        status, out = self.run_on(pair)
        self.assertEqual(status, 1, out)
        self.assertIn("loop between lib/src/Listener, lib/src/Notifier: "
                      "lib/src/Listener.cpp:2 includes lib/src/Notifier; "
                      "lib/src/Notifier.cpp:2 includes lib/src/Listener", out)
        status, out = self.run_on(pair, allowed="loop lib/src/Notifier lib/src/Listener")
        self.assertEqual(status, 0, out)
        # A base whose source makes the classes whose headers include its own is no loop.
        factory = {
            "lib/src/Base.h": "#pragma once\n",
            "lib/src/Base.cpp": '#include "Base.h"\n#include "Derived.h"\n',
            "lib/src/Derived.h": '#pragma once\n#include "Base.h"\n',
        }
        status, out = self.run_on(factory)
        self.assertEqual(status, 0, out)

    def test_what_the_rules_cannot_place_is_told(self):
        cases = [
            ({"docs/Example.cpp": "int main() {}\n"},
             "docs/Example.cpp: in no module of"),
            ({"one/Old.cpp": '#include "Gone.h"\n'},
             'one/Old.cpp:1: "Gone.h" is no file of the tree, nor a generated header'),
            ({"tool/Name.cpp": '#include "store/Rows.h"\n'},
             '"store/Rows.h" could be one/store/Rows.h or two/store/Rows.h'),
        ]
        for extra, message in cases:
            with self.subTest(message):
                status, out = self.run_on(extra)
                self.assertEqual(status, 1, out)
                self.assertIn(message, out)

    def test_rules_that_do_not_hold_together_are_refused(self):
        cases = [
            (RULES.format(allowed="nowhere x"), "expected FILE -> FILE, or loop UNIT UNIT..."),
            ("[modules]\na a : b\n", "a may include b: no such module"),
            ("[modules]\na a : b\nb b : a\n", "the rules loop: a may include itself"),
        ]
        for rules, message in cases:
            with self.subTest(message):
                status, out = self.run_on(rules=rules)
                self.assertEqual(status, 2, out)
                self.assertIn(message, out)

if __name__ == "__main__":
    unittest.main()
