"""The dead-export check: it names each function a header offers that no other file uses, and only those."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check_dead_exports.py")
sys.path.insert(0, os.path.dirname(TOOL))
import check_dead_exports  # noqa: E402

# A header of the core with its definitions; each case adds the other files of its tree.
HEADER = """#pragma once
// Widget_Spare() is only named in this comment.
int Widget_Count();
void Widget_Spare(int n);
class Widget {
public:
    void Draw();
};
inline int Widget_Twice() { return Widget_Count() * 2; }
"""
SOURCE = """#include "core/Widget.h"
int Widget_Count() { return 1; }
void Widget_Spare(int n) { (void)n; }
void Widget::Draw() {}
"""


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = check_dead_exports.main([root])
    return status, output.getvalue()


class Findings(unittest.TestCase):
    # (case, the other files, the functions reported with what the report says of each)
    CASES = [
        ("a call from another layer uses a function; the header's own inline call does not count for another",
         {"engine/shell/Use.cpp": "int a = Widget_Count() + Widget_Twice();\nvoid F() { Widget_Spare(1); }\n"},
         {}),
        ("nothing calls it",
         {"engine/shell/Use.cpp": "int a = Widget_Twice();\n"},
         {"Widget_Spare": "nothing calls it"}),
        ("a comment, a string or a second declaration elsewhere is no use",
         {"engine/shell/Use.cpp": "int a = Widget_Twice(); // Widget_Spare(3)\nconst char* s = \"Widget_Spare\";\n",
          "engine/shell/Other.h": "#pragma once\nvoid Widget_Spare(int n);\n"},
         {"Widget_Spare": "nothing calls it"}),
        ("an address taken and a test's call are uses",
         {"engine/shell/Use.cpp": "int a = Widget_Twice();\nvoid (*hook)(int) = Widget_Spare;\n"},
         {}),
        ("an inline function of a header nothing calls is reported as well",
         {"tests/core/Widget_test.cpp": "void T() { Widget_Spare(4); Widget_Count(); }\n"},
         {"Widget_Twice": "nothing calls it"}),
        ("a namesake defined in another file's anonymous namespace does not define it",
         {"engine/shell/Use.cpp": "namespace {\nvoid Widget_Spare(int) {}\n}\nint a = Widget_Twice();\n"
                                  "void H() { Widget_Spare(5); }\n"},
         {}),
    ]

    def test_cases(self):
        for case, others, expected in self.CASES:
            with self.subTest(case):
                status, output = run_check({"engine/core/Widget.h": HEADER, "engine/core/Widget.cpp": SOURCE,
                                            **others})
                self.assertEqual(status, 1 if expected else 0, output)
                for name, verdict in expected.items():
                    self.assertRegex(output, rf"Widget\.h:\d+: {name}\b.*: {verdict}")
                for name in ("Widget_Count", "Widget_Spare", "Widget_Twice", "Draw"):
                    if name not in expected:
                        self.assertNotRegex(output, rf": {name}\b", output)

    def test_a_function_only_its_own_file_calls_is_named_with_that_file(self):
        source = SOURCE + "int Widget_Total() { Widget_Spare(0); return 0; }\n"
        status, output = run_check({"engine/core/Widget.h": HEADER, "engine/core/Widget.cpp": source,
                                    "engine/shell/Use.cpp": "int a = Widget_Twice();\n"})
        self.assertEqual(status, 1)
        self.assertIn("engine/core/Widget.h:4: Widget_Spare, defined in engine/core/Widget.cpp: only "
                      "engine/core/Widget.cpp calls it", output)


if __name__ == "__main__":
    unittest.main()
