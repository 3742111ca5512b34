#!/usr/bin/env python3
"""The build's layer check (cmake/check_layers.py) on small source trees: what it lets through and what it stops."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "cmake", "check_layers.py")
REAL_TABLE = os.path.join(HERE, "..", "..", "cmake", "layers.txt")

TABLE = textwrap.dedent("""\
    # name | folders | sees | Qt
    platform     | platform/                | -                           | Core
    module       | platform/network/        | platform                    | Core Network
    domain       | features/*/domain/       | platform                    | Core
    shared       | shared/                  | platform                    | Core Widgets
    presentation | features/*/presentation/ | platform domain shared      | Core Widgets
    """)


class Tree:
    """A source tree under a temporary folder: src/<path> files, a fake Qt header folder and the table."""

    def __init__(self, files, table=TABLE):
        self.dir = tempfile.TemporaryDirectory()
        root = self.dir.name
        self.src = os.path.join(root, "src")
        self.qt = os.path.join(root, "qt")
        for module, header in [("QtCore", "QString"), ("QtWidgets", "QWidget"), ("QtNetwork", "QTcpSocket")]:
            os.makedirs(os.path.join(self.qt, module), exist_ok=True)
            open(os.path.join(self.qt, module, header), "w").close()
        for path, text in files.items():
            full = os.path.join(self.src, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        self.table = os.path.join(root, "layers.txt")
        with open(self.table, "w", encoding="utf-8") as f:
            f.write(table)
        self.stamp = os.path.join(root, "stamp")

    def run(self, *args):
        result = subprocess.run([sys.executable, CHECK, *args, "--table", self.table, "--src", self.src,
                                 "--stamp", self.stamp], cwd=self.src, capture_output=True, text=True)
        return result.returncode, result.stderr

    def includes(self, layer, *files):
        return self.run("includes", "--qt-headers", self.qt, "--layer", layer, *files)

    def close(self):
        self.dir.cleanup()


BASE = {
    "platform/text/text.h": "#pragma once\n#include <QString>\n",
    "platform/network/socket.h": "#pragma once\n#include <QTcpSocket>\n#include \"platform/text/text.h\"\n",
    "features/a/domain/record.h": "#pragma once\n#include \"platform/text/text.h\"\n",
    "features/b/domain/other.h": "#pragma once\n#include \"features/a/domain/record.h\"\n",
    "shared/button.h": "#pragma once\n#include <QWidget>\n",
    "features/a/presentation/screen.h": "#pragma once\n#include \"shared/button.h\"\n#include \"features/a/domain/record.h\"\n",
}


class IncludeRules(unittest.TestCase):
    def test_each_file_against_its_layer(self):
        # (layer, file, its text, the error expected or None)
        cases = [
            ("domain", "features/a/domain/ok.h", '#include "features/b/domain/other.h"\n', None),
            ("domain", "features/a/domain/up.h", '#include <QString>\n\n#include "shared/button.h"\n',
             'features/a/domain/up.h:3: includes shared/button.h (layer shared), which layer domain may not see'),
            ("domain", "features/a/domain/qt.h", '#include <QWidget>\n',
             'features/a/domain/qt.h:1: includes <QWidget> (Qt Widgets), which layer domain may not see'),
            ("domain", "features/a/domain/qt_path.h", '#include <QtWidgets/QWidget>\n',
             'features/a/domain/qt_path.h:1: includes <QtWidgets/QWidget> (Qt Widgets), which layer domain'),
            ("platform", "platform/text/down.h", '  #  include "features/a/domain/record.h"\n',
             'platform/text/down.h:1: includes features/a/domain/record.h (layer domain), which layer platform'),
            # The longest folder wins: platform/network is a layer of its own that platform may not see.
            ("platform", "platform/text/module.h", '#include "platform/network/socket.h"\n',
             'includes platform/network/socket.h (layer module), which layer platform may not see'),
            ("module", "platform/network/ok.cpp", '#include "platform/network/socket.h"\n#include <QTcpSocket>\n',
             None),
            # Headers outside src/ (generated code) and other libraries' headers are not the check's business.
            ("domain", "features/a/domain/generated.cpp",
             '#include "google/firestore/v1/document.pb.h"\n#include <sqlite3.h>\n#include <QCoroTask>\n', None),
            ("shared", "shared/sideways.cpp", '#include "features/a/presentation/screen.h"\n',
             'which layer shared may not see'),
        ]
        for layer, path, text, expected in cases:
            with self.subTest(path=path):
                tree = Tree({**BASE, path: text})
                try:
                    code, err = tree.includes(layer, os.path.join(tree.src, path))
                    if expected is None:
                        self.assertEqual((code, err), (0, ""))
                        self.assertTrue(os.path.exists(tree.stamp))
                    else:
                        self.assertEqual(code, 1)
                        self.assertIn(expected, err)
                        self.assertFalse(os.path.exists(tree.stamp), "a failed check leaves no stamp")
                finally:
                    tree.close()

    def test_every_wrong_include_of_a_file_is_named(self):
        tree = Tree({**BASE, "platform/text/bad.cpp":
                     '#include "shared/button.h"\n#include <QWidget>\n#include "features/a/domain/record.h"\n'})
        try:
            code, err = tree.includes("platform", os.path.join(tree.src, "platform/text/bad.cpp"))
            self.assertEqual(code, 1)
            self.assertEqual([line.split(": includes")[0] for line in err.splitlines()],
                             ["platform/text/bad.cpp:1", "platform/text/bad.cpp:2", "platform/text/bad.cpp:3"])
        finally:
            tree.close()

    def test_a_file_in_no_layer_is_an_error(self):
        tree = Tree({**BASE, "loose/thing.h": "#pragma once\n",
                     "features/a/domain/loose.h": '#include "loose/thing.h"\n'})
        try:
            code, err = tree.includes("domain", os.path.join(tree.src, "features/a/domain/loose.h"))
            self.assertEqual(code, 1)
            self.assertIn("includes loose/thing.h, which is in no layer", err)
        finally:
            tree.close()


class FolderLoops(unittest.TestCase):
    def test_loops_through_any_number_of_folders(self):
        # (files, the folders of the loop expected or None)
        cases = [
            ({"x/a.h": '#include "y/b.h"\n', "y/b.h": '#include "z/c.h"\n', "z/c.h": "\n"}, None),
            ({"x/a.h": '#include "y/b.h"\n', "y/b.h": '#include "x/d.h"\n', "x/d.h": "\n"}, "x, y"),
            ({"x/a.h": '#include "y/b.h"\n', "y/b.h": '#include "z/c.h"\n', "z/c.h": '#include "x/d.h"\n',
              "x/d.h": "\n"}, "x, y, z"),
            # A folder and the folder inside it are two folders.
            ({"x/a.h": '#include "x/in/b.h"\n', "x/in/b.h": '#include "x/c.h"\n', "x/c.h": "\n"}, "x, x/in"),
        ]
        for files, loop in cases:
            with self.subTest(loop=loop):
                tree = Tree(files)
                try:
                    code, err = tree.run("loops")
                    if loop is None:
                        self.assertEqual((code, err), (0, ""))
                    else:
                        self.assertEqual(code, 1)
                        self.assertIn("folders that include each other: " + loop + "\n", err)
                finally:
                    tree.close()

    def test_a_named_loop_may_stay_while_others_fail(self):
        files = {"x/a.h": '#include "y/b.h"\n', "y/b.h": '#include "x/d.h"\n', "x/d.h": "\n",
                 "p/a.h": '#include "q/b.h"\n', "q/b.h": '#include "p/d.h"\n', "p/d.h": "\n"}
        tree = Tree(files)
        try:
            self.assertEqual(tree.run("loops", "--allow-loop", "x,y", "--allow-loop", "p,q"), (0, ""))
            code, err = tree.run("loops", "--allow-loop", "x,y")
            self.assertEqual(code, 1)
            self.assertIn("p, q", err)
            self.assertNotIn("x, y", err)
        finally:
            tree.close()


class RealTable(unittest.TestCase):
    def test_each_layer_sees_only_layers_of_the_table_and_none_sees_itself_through_another(self):
        sys.path.insert(0, os.path.dirname(CHECK))
        import check_layers
        layers = {layer["name"]: layer for layer in check_layers.read_table(REAL_TABLE)}
        for name, layer in layers.items():
            self.assertTrue(layer["sees"] <= set(layers), name)
        # Downward only: following "sees" from a layer never comes back to it.
        for start in layers:
            seen, todo = set(), list(layers[start]["sees"])
            while todo:
                current = todo.pop()
                self.assertNotEqual(current, start, f"layer {start} sees itself through others")
                if current not in seen:
                    seen.add(current)
                    todo.extend(layers[current]["sees"])


if __name__ == "__main__":
    unittest.main()
