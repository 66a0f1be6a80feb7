#!/usr/bin/env python3
"""The layer check on small trees: each include against the order is named with its file and
line, and each include along it passes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")

# (file, its one include, the line the check prints, or None where it passes)
CASES = [
    ("link/endpoint.h", "host/module.h", None),
    ("link/datagram.cpp", "host/host_interface.h", None),
    ("config/parameters_dialog.cpp", "host/host_calls.h", None),
    ("config/settings.cpp", "resources/resource_ids.h", None),
    ("link/endpoint.cpp", "config/settings.h", None),
    ("server/broadcaster.cpp", "engine/engine_control.h", None),
    ("client/receiver.cpp", "engine/link_look.h", None),
    ("gauge/frame_server.cpp", "server/broadcaster.h", None),
    ("gauge/module_side_parts.cpp", "engine/engine_control.h", None),
    ("engine/engine_control.cpp", "link/endpoint.h", None),
    ("engine/link_look.cpp", "host/host_calls.h", None),
    ("link/endpoint.cpp", "gauge/frame.h",
     'link/endpoint.cpp:2: #include "gauge/frame.h" (link may not include gauge)'),
    ("link/master_follow.cpp", "engine/engine_control.h",
     'link/master_follow.cpp:2: #include "engine/engine_control.h" '
     '(link may not include engine)'),
    ("config/settings.cpp", "gauge/frame.h",
     'config/settings.cpp:2: #include "gauge/frame.h" (config may not include gauge)'),
    ("config/dialogs.h", "engine/engine_control.h",
     'config/dialogs.h:2: #include "engine/engine_control.h" '
     '(config may not include engine)'),
    ("config/settings.cpp", "link/endpoint.h",
     'config/settings.cpp:2: #include "link/endpoint.h" (config may not include link)'),
    ("host/host_calls.cpp", "config/settings.h",
     'host/host_calls.cpp:2: #include "config/settings.h" '
     '(host may not include config)'),
    ("platform/platform_table.cpp", "host/module.h",
     'platform/platform_table.cpp:2: #include "host/module.h" '
     '(platform may not include host)'),
    ("server/broadcaster.cpp", "client/receiver.h",
     'server/broadcaster.cpp:2: #include "client/receiver.h" (server may not include client)'),
    ("client/receiver.cpp", "server/broadcaster.h",
     'client/receiver.cpp:2: #include "server/broadcaster.h" (client may not include server)'),
    ("engine/engine_control.cpp", "server/broadcaster.h",
     'engine/engine_control.cpp:2: #include "server/broadcaster.h" '
     '(engine may not include server)'),
    # Up between the folders that once were the two ends of host/.
    ("engine/engine_control.cpp", "gauge/frame.h",
     'engine/engine_control.cpp:2: #include "gauge/frame.h" (engine may not include gauge)'),
    ("host/host_calls.cpp", "engine/link_look.h",
     'host/host_calls.cpp:2: #include "engine/link_look.h" (host may not include engine)'),
    ("host/module.h", "gauge/module_side.h",
     'host/module.h:2: #include "gauge/module_side.h" (host may not include gauge)'),
    ("server/client_roster.cpp", "gauge/module_side.h",
     'server/client_roster.cpp:2: #include "gauge/module_side.h" '
     '(server may not include gauge)'),
    # A new file of a folder belongs to the folder's layer without being named anywhere.
    ("link/datagram.cpp", "host/new_part.h", None),
    ("link/datagram.cpp", "gauge/new_part.h",
     'link/datagram.cpp:2: #include "gauge/new_part.h" (link may not include gauge)'),
    ("platform/posix/posix_dialogs.cpp", "resources/dialog_layout.h", None),
    ("resources/dialog_layout.h", "platform/platform.h",
     'resources/dialog_layout.h:2: #include "platform/platform.h" '
     '(resources may not include platform)'),
    ("link/datagram.cpp", "datagram.h",
     'link/datagram.cpp:2: #include "datagram.h" (name the header\'s folder)'),
]


def run_check(tree):
    proc = subprocess.run([sys.executable, CHECK, tree], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="tandemix-layers-")
        self.addCleanup(shutil.rmtree, self.tree)

    def write(self, path, text):
        full = os.path.join(self.tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def test_each_include(self):
        for path, target, printed in CASES:
            with self.subTest(path=path, target=target):
                shutil.rmtree(self.tree)
                os.makedirs(self.tree)
                self.write(path, '// one include\n#include "%s"\n#include <stdint.h>\n' % target)
                code, out = run_check(self.tree)
                if printed is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertEqual(out.splitlines()[0], printed)

    def test_every_fault_is_named(self):
        self.write("link/a.cpp", '#include "gauge/frame.h"\n#include "host/module.h"\n')
        self.write("config/b.h", '#include "link/datagram.h"\n')
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn('config/b.h:1: #include "link/datagram.h" (config may not include link)',
                      out)
        self.assertIn('link/a.cpp:1: #include "gauge/frame.h" (link may not include gauge)', out)
        self.assertNotIn("host/module.h", out)

    def test_a_new_file_of_host_is_checked_as_host(self):
        # No list of files to keep up: a file host/ did not have before is of the host layer,
        # so an include of the frame from it is named like any other.
        self.write("host/module_side.cpp", '#include "host/module.h"\n#include "gauge/frame.h"\n')
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertEqual(out.splitlines()[0],
                         'host/module_side.cpp:2: #include "gauge/frame.h" '
                         '(host may not include gauge)')
        self.assertNotIn("host/module.h", out)

    def test_the_repository(self):
        code, out = run_check(os.path.dirname(os.path.dirname(HERE)))
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
