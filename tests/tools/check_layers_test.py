"""The layering check names every forbidden edge of a fixture tree and passes a clean one."""

import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent.parent / "tools" / "check_layers.py"
FIXTURES = HERE / "fixtures"


def run(tree):
    result = subprocess.run(
        [sys.executable, str(CHECKER), "--root", str(FIXTURES / tree), "--table", str(FIXTURES / "layers.txt"),
         "--links", str(FIXTURES / tree / "links.txt")],
        capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        # Nested libraries, a header allowed by name, includes of absent headers and outside
        # link targets are all in it.
        code, lines, err = run("clean")
        self.assertEqual(lines, [])
        self.assertEqual(err, "")
        self.assertEqual(code, 0)

    def test_wrong_tree_names_each_violation(self):
        code, lines, _ = run("wrong")
        expected = [
            "table: no row for library extra",
            # links
            "link: vx_platform_svc -> vx_platform_ui (platform/svc -> platform/ui) not allowed",
            "link: vx_browser -> vx_contacts (browser -> contacts) not allowed",
            "link: vx_server_responses -> vx_server_core (server/responses -> server/core) not allowed",
            "link: vx_extra -> vx_platform_base (extra -> platform/base) not allowed",
            # a service reaching up to the screens
            "src/platform/svc/Service.cpp:3: include platform/svc -> platform/ui (platform/ui/View.hpp) not allowed",
            # beside an allowed interface header, another header of the same library
            "src/browser/Browser.cpp:3: include browser -> contacts (contacts/Importer.hpp) not allowed",
            # forbidden by a "!" under a wider row
            "src/server/responses/Response.hpp:3: include server/responses -> server/core "
            "(server/core/Connection.hpp) not allowed",
            # a header not yet written still names its library
            "src/shell/Screen.hpp:3: include shell -> browser (browser/Later.hpp) not allowed",
            "src/extra/Extra.cpp:1: include extra -> platform/base (platform/base/Base.hpp) not allowed",
            "link cycle: server/core <-> server/responses",
            "include cycle: browser <-> contacts <-> shell",  # contacts -> shell -> browser -> contacts
            "include cycle: server/core <-> server/responses",
        ]
        self.assertCountEqual(lines, expected)
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
