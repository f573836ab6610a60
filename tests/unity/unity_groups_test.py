"""The unity grouping: files that would clash in one translation unit never share a group."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "unity_groups.py")
sys.path.insert(0, os.path.dirname(TOOL))
import unity_groups  # noqa: E402


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    return path


class Conflicts(unittest.TestCase):
    CASES = [
        ("same file-local constant",
         "namespace {\nconstexpr int kRows = 1;\n}\n", "namespace {\nconst char* kRows[] = {\"a\"};\n}\n", True),
        ("a static function the other file calls would join its overload set",
         "static float Round(float v)\n{\n    return v;\n}\n", "double Half(double v) { return Round(v) / 2; }\n", True),
        ("a file-local struct named in the other file",
         "namespace {\nstruct Registration {\n    int id;\n};\n}\n", "int f(Registration* r);\n", True),
        ("a macro the other file names",
         "#include <cmath>\n#define CLAMP(v) (v)\n", "int CLAMP = 0;\n", True),
        ("different using-directives",
         "using namespace alpha;\nint a;\n", "using namespace beta;\nint b;\n", True),
        ("names inside functions are not file-local",
         "void F()\n{\n    int kRows = 0;\n}\n", "namespace {\nint kCount = 0;\n}\nint kRows;\n", False),
        ("the name only as a member or qualified",
         "namespace {\nstd::string Log();\n}\n", "int n = engine.Log().size() + p->Log() + Console::Log();\n", False),
        ("the name only in a comment or a string",
         "namespace {\nint kRows = 0;\n}\n", "// kRows\nconst char* s = \"kRows\";\n", False),
        ("the same using-directive",
         "using namespace alpha;\nnamespace {\nint a;\n}\n", "using namespace alpha;\nnamespace {\nint b;\n}\n",
         False),
    ]

    def test_pairs(self):
        with tempfile.TemporaryDirectory() as folder:
            # The other file reaches a name through a header of the project, two includes deep.
            os.mkdir(os.path.join(folder, "support"))
            write(folder, "support/Values.h", "#pragma once\n#include \"Text.h\"\n")
            write(folder, "support/Text.h", "#pragma once\ninline int Length(const char* t) { return Text(t); }\n")
            write(folder, "support/Ids.h", "#pragma once\nconstexpr int kObjDoor = 12;\n")
            write(folder, "support/OtherIds.h", "#pragma once\nconstexpr int kObjDoor = 12;\n")
            cases = self.CASES + [("a header the other file includes names the file-local function",
                                   "namespace {\nint Text(const char* t);\n}\n",
                                   "#include \"support/Values.h\"\nint x;\n", True),
                                  ("two headers, one for each file, declare the same constant",
                                   "#include \"support/Ids.h\"\n", "#include \"support/OtherIds.h\"\n", True),
                                  ("both files include the header that names the constant",
                                   "#include \"support/Ids.h\"\nint a = kObjDoor;\n",
                                   "#include \"support/Ids.h\"\nint b = kObjDoor;\n", False)]
            headers = unity_groups.Headers(folder)
            for name, first, second, clash in cases:
                os.makedirs(os.path.join(folder, "src"), exist_ok=True)
                a = unity_groups.scan(write(folder, "src/a.cpp", first), headers)
                b = unity_groups.scan(write(folder, "src/b.cpp", second), headers)
                self.assertEqual(a.conflicts(b), clash, name)
                self.assertEqual(b.conflicts(a), clash, name)


class Grouping(unittest.TestCase):
    def test_groups_of_a_target(self):
        with tempfile.TemporaryDirectory() as folder:
            sources = {
                "a.cpp": "namespace {\nint kRows;\n}\n",
                "b.cpp": "namespace {\nint kRows;\n}\n",
                "c.cpp": "int C();\n",
                "d.cpp": "int D();\n",
                "e.cpp": "int E();\n",
                "configuring.cpp": "#define _GNU_SOURCE\n#include <fcntl.h>\nint F();\n",
                "shared.cpp": "int G();\n",
            }
            paths = {name: write(folder, name, text) for name, text in sources.items()}
            manifest = "".join(f"lib {paths[name]}\n" for name in sources)
            manifest += f"other {paths['shared.cpp']}\nlib {folder}/generated.cpp\n"
            manifest_path = write(folder, "manifest.txt", manifest)
            output = os.path.join(folder, "groups.cmake")
            subprocess.run([sys.executable, TOOL, folder, manifest_path, output, "3"], check=True)
            with open(output, encoding="utf-8") as lines:
                groups = [sorted(os.path.basename(path) for path in re.findall(r'"([^"]+)"', line))
                          for line in lines if line.strip()]
            # First fit in order, three at most: b clashes with a and starts the second group.
            self.assertEqual(groups, [["a.cpp", "c.cpp", "d.cpp"], ["b.cpp", "e.cpp"]])


if __name__ == "__main__":
    unittest.main()
