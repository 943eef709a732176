"""The banned-call check on small trees of its own: what it finds, and what the allow-list,
a marked line and our own places let through.

Usage: tst_bannedcalls.py <path of check-banned-calls.py>
"""

import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import textwrap
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "scripts", "check-banned-calls.py")
sys.dont_write_bytecode = True
_spec = importlib.util.spec_from_file_location("check_banned_calls", CHECK)
checker = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(checker)


def check(files, allow=None):
    """(exit status, output) of the check on a tree holding `files` ({path: text})."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text))
        args = ["--root", root]
        if allow is not None:
            args += ["--allow", os.path.join(root, "allow")]
            with open(os.path.join(root, "allow"), "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(allow))
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            try:
                status = checker.main(args)
            except SystemExit as end:
                status = end.code
        return status, output.getvalue()


class BannedCalls(unittest.TestCase):
    def test_finds(self):
        # (file, text, the line found): one row per kind of call.
        rows = [
            ("src/a.cpp", "QFile file(path);\n", 1),
            ("src/a.cpp", "auto f = std::make_unique<QFile>(name);\n", 1),
            ("src/a.cpp", "int x;\nQFile::setPermissions(p, QFile::ReadOwner);\n", 2),
            ("src/a.cpp", "QSaveFile out(target);\n", 1),
            ("src/a.cpp", "const QStringList names = QDir(folder).entryList(QDir::Files);\n", 1),
            ("src/a.cpp", "QDirIterator it(folder);\n", 1),
            ("src/a.h", "QSettings ini(path, QSettings::IniFormat);\n", 1),
            ("src/a.cpp", "QSettings settings;\n", 1),
            ("src/a.cpp", "const QIcon icon(path);\n", 1),
            ("src/a.cpp", "label->setPixmap(QPixmap(QStringLiteral(\"/home/x.png\")));\n", 1),
            ("src/a.cpp", "QImageReader reader(fileName);\n", 1),
            ("src/a.cpp", "image.load(path);\n", 1),
            ("src/a.cpp", "std::ifstream in(path);\n", 1),
            ("src/a.cpp", "FILE *f = fopen(path, \"r\");\n", 1),
            ("src/a.py", "with open(path) as f:\n    pass\n", 1),
            ("src/a.py", "for root, dirs, files in os.walk(top):\n    pass\n", 1),
            ("src/a.py", "names = os.listdir(folder)\n", 1),
            ("src/a.py", "shutil.copyfile(a, b)\n", 1),
            ("src/tool", "#!/usr/bin/python3\nos.scandir(folder)\n", 2),
        ]
        for path, text, line in rows:
            with self.subTest(text=text):
                status, output = check({path: text})
                self.assertEqual(status, 1, output)
                self.assertIn(f"{path}:{line}:", output)

    def test_lets_through(self):
        rows = [
            ("a Qt resource", "src/a.cpp", "QFile file(QStringLiteral(\":/data/x.json\"));\n"),
            ("/proc", "src/a.cpp", "QFile stat(QStringLiteral(\"/proc/self/stat\"));\n"),
            ("a marked line", "src/a.cpp", "QFile file(path); // safe-files: a private temporary folder we made\n"),
            ("a mark on the line above",
             "src/a.cpp", "// safe-files: our own build files\nQFile file(path);\n"),
            ("a comment", "src/a.cpp", "// QFile file(path) would follow a link\n"),
            ("no path", "src/a.cpp", "QFile file;\nQImageReader reader(&buffer);\nQIcon icon(pixmap);\n"),
            ("a file's facts", "src/a.cpp", "if (QFileInfo(path).isFile())\n"),
            ("a descriptor", "src/a.py", "with open(os.open(path, flags), 'rb') as f:\n    pass\n"),
            ("which", "src/a.py", "wine = shutil.which('wine')\n"),
            ("a docstring", "src/a.py", '"""Never open() a path here."""\n'),
            ("the safe unit", "src/common/safefiles.cpp", "QFile file(path);\n"),
            ("outside src", "tests/a.cpp", "QFile file(path);\n"),
        ]
        for name, path, text in rows:
            with self.subTest(name):
                status, output = check({path: text})
                self.assertEqual(status, 0, output)

    def test_mark_needs_a_reason(self):
        status, output = check({"src/a.cpp": "QFile file(path); // safe-files:\n"})
        self.assertEqual(status, 1, output)

    def test_allow_list(self):
        offending = {"src/a.cpp": "QFile file(path);\n", "src/b.cpp": "int x;\n"}
        # (allow-list, exit status, text in the output)
        rows = [
            ("src/a.cpp: our own build files\n", 0, ""),
            ("# pending: being moved\nsrc/a.cpp: elsewhere\n# end of pending\n", 0, ""),
            ("src/b.cpp: our own build files\n", 1, "src/a.cpp:1:"),
            # A line that allows nothing any more goes, unless it waits on other work.
            ("src/a.cpp: x\nsrc/b.cpp: x\n", 1, "src/b.cpp: nothing banned in it any more"),
            ("src/a.cpp: x\n# pending: y\nsrc/b.cpp: x\n# end of pending\n", 0, "warning:"),
            ("src/a.cpp: x\nsrc/gone.cpp: x\n", 1, "src/gone.cpp: no such file"),
            ("src/a.cpp\n", 2, "expected"),
        ]
        for allow, expected, text in rows:
            with self.subTest(allow=allow):
                status, output = check(offending, allow)
                self.assertEqual(status, expected, output)
                self.assertIn(text, output)


if __name__ == "__main__":
    unittest.main()
