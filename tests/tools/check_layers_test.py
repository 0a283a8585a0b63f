"""The layering check names every forbidden edge of a fixture tree and passes a clean one."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKER = HERE.parent.parent / "tools" / "check_layers.py"
PROJECT_TABLE = CHECKER.parent / "layers.txt"
FIXTURES = HERE / "fixtures"
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(CHECKER.parent))
import check_layers  # noqa: E402


def run(tree, table=FIXTURES / "layers.txt"):
    result = subprocess.run(
        [sys.executable, str(CHECKER), "--root", str(FIXTURES / tree), "--table", str(table),
         "--links", str(FIXTURES / tree / "links.txt")],
        capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        # Nested libraries, a header allowed by name, includes of absent headers and outside
        # link targets are all in it; so are our own headers in angle brackets beside outside ones
        # with a folder (<asio/post.hpp>), packages where their rows allow them, and one edge in debt.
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
            # our own folder in angle brackets is checked like a quoted include
            "src/platform/svc/Service.cpp:4: include platform/svc -> server/core "
            "(<server/core/Connection.hpp>) not allowed",
            # a library with a list of outside headers: any other, in angle brackets or quotes
            "src/platform/svc/Service.cpp:6: include platform/svc -> <netdb.h>: not on its list of headers",
            'src/platform/svc/Service.cpp:7: include platform/svc -> "openssl/ssl.h": not on its list of headers',
            # the page engine from a screen and from the painter
            "src/browser/Browser.cpp:4: include browser -> platform/web (platform/web/Page.hpp) not allowed",
            "src/render/Painter.cpp:2: include render -> platform/web (platform/web/Page.hpp) not allowed",
            "link: vx_render -> vx_platform_web (render -> platform/web) not allowed",
            # a host including a screen; the debt the clean tree incurs is not incurred here
            "src/hosts/desk/Host.cpp:3: include hosts/desk -> browser (browser/Browser.hpp) not allowed",
            "link: vx_hosts_desk -> vx_browser (hosts/desk -> browser) not allowed",
            "debt: hosts/desk -> shell/Screen.hpp is no longer incurred; remove it",
            # outside packages per library: GTK in the UI model, the painter's text layout in a host
            "src/platform/ui/View.hpp:3: include platform/ui -> package GTK (<gtk/gtk.h>) not allowed",
            "link: vx_platform_ui -> PkgConfig::GTK (platform/ui -> package GTK) not allowed",
            "src/hosts/desk/Host.cpp:2: include hosts/desk -> package PANGO (<pango/pango.h>) not allowed",
            "link: vx_hosts_desk -> PkgConfig::PANGO (hosts/desk -> package PANGO) not allowed",
            # one header of an allowed library forbidden by name (the settings store above its accessors)
            "src/shell/Screen.hpp:4: include shell -> platform/base (platform/base/Store.hpp) not allowed",
            # sources no library is built from: a folder of their own, a library's subfolder
            "src/stray/Stray.cpp: in a folder no library is built from",
            "src/browser/detail/Helper.hpp: in a folder no library is built from",
            "link cycle: server/core <-> server/responses",
            "include cycle: browser <-> contacts <-> shell",  # contacts -> shell -> browser -> contacts
            "include cycle: server/core <-> server/responses",
        ]
        self.assertCountEqual(lines, expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_drawing_and_glib_out_of_the_ui_model(self):
        # The project's own table on a tree of its library names: the painter, the images, the
        # desktop services, the page engine and the host use cairo or GLib as they do; the UI model
        # including or linking either is named.
        code, lines, _ = run("ui-model", PROJECT_TABLE)
        model = "src/platform/ui/Model.hpp"
        expected = [
            f"{model}:2: include platform/ui -> package CAIRO (<cairo.h>) not allowed",
            f"{model}:3: include platform/ui -> package CAIRO (<cairo-pdf.h>) not allowed",
            f"{model}:4: include platform/ui -> package GIO (<glib.h>) not allowed",
            f"{model}:5: include platform/ui -> package GIO (<glib-object.h>) not allowed",
            f"{model}:6: include platform/ui -> package GIO (<gio/gio.h>) not allowed",
            f"{model}:7: include platform/ui -> package GIO (<gobject/gsignal.h>) not allowed",
            "link: vx_platform_ui -> PkgConfig::CAIRO (platform/ui -> package CAIRO) not allowed",
            "link: vx_platform_ui -> PkgConfig::GIO (platform/ui -> package GIO) not allowed",
        ]
        # The project's debts are not incurred by this small tree.
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_the_transfer_session_off_the_ui_and_the_screen(self):
        # The project's own table on the session library and the transfer screen that uses it: the
        # session may use the peer link and what lies below it; a planted include of the UI model,
        # the screen, the shell, the painter, the peer link's own screen or the settings store is
        # named, and so is linking the UI model. The screen including the session is not.
        code, lines, _ = run("transfer-session", PROJECT_TABLE)
        session = "src/transfer/session/TransferSession.cpp"
        expected = [
            f"{session}:6: include transfer/session -> platform/ui (platform/ui/AlertView.hpp) not allowed",
            f"{session}:7: include transfer/session -> transfer "
            "(transfer/BluetoothController.hpp) not allowed",
            f"{session}:8: include transfer/session -> shell (shell/MessageUtil.hpp) not allowed",
            f"{session}:9: include transfer/session -> render (render/TextLayout.hpp) not allowed",
            f"{session}:10: include transfer/session -> platform/peer/picker "
            "(platform/peer/picker/PeerPickerController.hpp) not allowed",
            f"{session}:11: include transfer/session -> platform/foundation "
            "(platform/foundation/UserDefaults.hpp) not allowed",
            "link: vx_transfer_session -> vx_platform_ui (transfer/session -> platform/ui) not allowed",
            "include cycle: transfer <-> transfer/session",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_the_pairing_free_of_sockets_tls_loop_and_clock(self):
        # The project's own table on the pairing library planted with a socket, TLS, the main loop,
        # a library with sockets and a read of the clock, beside the session that holds all of them
        # and may. A comment naming them is no use of them.
        code, lines, _ = run("peer-pairing", PROJECT_TABLE)
        pairing = "src/platform/peer/pairing/PeerPairing.cpp"
        expected = [
            f"{pairing}:2: platform/peer/pairing uses <sys/socket.h>: not allowed",
            f"{pairing}:3: platform/peer/pairing uses <asio: not allowed",
            f"{pairing}:4: platform/peer/pairing uses <openssl: not allowed",
            f"{pairing}:5: platform/peer/pairing uses MainLoop: not allowed",
            f"{pairing}:5: include platform/peer/pairing -> platform/foundation "
            "(platform/foundation/MainLoop.hpp) not allowed",
            f"{pairing}:6: include platform/peer/pairing -> platform/net (platform/net/Socket.hpp) not allowed",
            f"{pairing}:7: platform/peer/pairing uses ::now(): not allowed",
            f"{pairing}:7: platform/peer/pairing uses now(): not allowed",
            # outside headers not on its list, in either form, and calls spelt as the compiler allows
            f"{pairing}:2: include platform/peer/pairing -> <sys/socket.h>: not on its list of headers",
            f"{pairing}:3: include platform/peer/pairing -> <asio/ip/tcp.hpp>: not on its list of headers",
            f"{pairing}:4: include platform/peer/pairing -> <openssl/ssl.h>: not on its list of headers",
            f'{pairing}:8: include platform/peer/pairing -> "openssl/ssl.h": not on its list of headers',
            f"{pairing}:9: include platform/peer/pairing -> <netdb.h>: not on its list of headers",
            f"{pairing}:10: include platform/peer/pairing -> <unistd.h>: not on its list of headers",
            f"{pairing}:11: platform/peer/pairing uses socket(: not allowed",
            f"{pairing}:12: platform/peer/pairing uses time(: not allowed",
            f"{pairing}:13: platform/peer/pairing uses clock(: not allowed",
            f"{pairing}:14: platform/peer/pairing uses now(): not allowed",
            # files moved or removed however spelt; the algorithm std::remove_if is no file
            f"{pairing}:15: platform/peer/pairing uses rename: not allowed",
            f"{pairing}:16: platform/peer/pairing uses rename: not allowed",
            f"{pairing}:17: platform/peer/pairing uses remove: not allowed",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_thread_starts_out_of_the_screens(self):
        # The project's own table on a screen library planted with each way of starting a thread,
        # beside the platform's worker threads and the transfer session, which may start them. Comments
        # naming the calls, std::this_thread and thread_local are not thread starts.
        code, lines, _ = run("screen-threads", PROJECT_TABLE)
        loader = "src/browser/Loader.cpp"
        expected = [
            f"{loader}:7: browser uses WorkerThread::start: not allowed",
            f"{loader}:8: browser uses std::thread: not allowed",
            f"{loader}:10: browser uses std::jthread: not allowed",
            f"{loader}:12: browser uses pthread_create: not allowed",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_locks_out_of_the_screens(self):
        # The project's own table on screen libraries planted with each kind of lock and each way of
        # holding one, beside the job runner, a platform layer and the transfer session (a library
        # of its own under a screen's folder), which may lock. Comments naming them and longer names
        # that start with one are not locks.
        code, lines, _ = run("screen-locks", PROJECT_TABLE)
        player = "src/viewers/Player.cpp"
        screen = "src/shell/Screen.cpp"
        icons = "src/browser/Icons.cpp"
        cards = "src/contacts/Cards.cpp"
        transfer = "src/transfer/Screen.cpp"
        expected = [
            f"{icons}:6: browser uses std::timed_mutex: not allowed",
            f"{icons}:7: browser uses std::condition_variable: not allowed",
            f"{cards}:5: contacts uses std::mutex: not allowed",
            f"{cards}:6: contacts uses std::lock_guard: not allowed",
            f"{transfer}:4: transfer uses std::recursive_mutex: not allowed",
            f"{transfer}:5: transfer uses std::unique_lock: not allowed",
            f"{player}:6: viewers uses std::recursive_mutex: not allowed",
            f"{player}:7: viewers uses std::mutex: not allowed",
            f"{player}:8: viewers uses std::lock_guard: not allowed",
            f"{player}:9: viewers uses std::unique_lock: not allowed",
            f"{player}:10: viewers uses std::scoped_lock: not allowed",
            f"{screen}:4: shell uses std::shared_mutex: not allowed",
            f"{screen}:5: shell uses std::shared_lock: not allowed",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_other_hand_overs_out_of_the_screens(self):
        # The project's own table on screen libraries planted with the post-and-reply helper and a
        # post to the main thread, beside the job runner built on the helper. Comments naming them
        # and longer names that start with one are not uses.
        code, lines, _ = run("screen-handover", PROJECT_TABLE)
        expected = [
            "src/viewers/Page.cpp:5: viewers uses postTaskAndReply: not allowed",
            "src/shell/Screen.cpp:4: shell uses postToMainThread: not allowed",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_the_peer_rooms_decisions_off_sockets_tls_and_the_clock(self):
        # The project's own table on the peer port's decision library planted with a socket, TLS,
        # the main loop and a read of the clock, beside the session, which may use them all. A time
        # the room is told, and a comment naming the clock, are not reads of it.
        code, lines, _ = run("peer-room", PROJECT_TABLE)
        room = "src/platform/peer/room/PeerRoom.cpp"
        expected = [
            f"{room}:2: include platform/peer/room -> platform/foundation "
            "(platform/foundation/MainLoop.hpp) not allowed",
            f"{room}:2: platform/peer/room uses MainLoop: not allowed",
            f"{room}:4: platform/peer/room uses asio: not allowed",
            f"{room}:5: platform/peer/room uses openssl: not allowed",
            f"{room}:6: platform/peer/room uses sys/socket.h: not allowed",
            f"{room}:8: platform/peer/room uses steady_clock::now: not allowed",
            f"{room}:8: platform/peer/room uses now(): not allowed",
            f"{room}:9: platform/peer/room uses MainLoop: not allowed",
            f"{room}:9: platform/peer/room uses now(): not allowed",
            # outside headers not on its list, in either form, and calls spelt as the compiler allows
            f"{room}:4: include platform/peer/room -> <asio/ip/tcp.hpp>: not on its list of headers",
            f"{room}:5: include platform/peer/room -> <openssl/ssl.h>: not on its list of headers",
            f"{room}:6: include platform/peer/room -> <sys/socket.h>: not on its list of headers",
            f"{room}:10: platform/peer/room uses openssl: not allowed",
            f'{room}:10: include platform/peer/room -> "openssl/ssl.h": not on its list of headers',
            f"{room}:11: include platform/peer/room -> <netdb.h>: not on its list of headers",
            f"{room}:12: include platform/peer/room -> <unistd.h>: not on its list of headers",
            f"{room}:13: platform/peer/room uses socket(: not allowed",
            f"{room}:14: platform/peer/room uses time(: not allowed",
            f"{room}:15: platform/peer/room uses clock(: not allowed",
            f"{room}:16: platform/peer/room uses now(): not allowed",
            f"{room}:17: platform/peer/room uses rename: not allowed",
            f"{room}:18: platform/peer/room uses rename: not allowed",
            f"{room}:19: platform/peer/room uses remove: not allowed",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_project_table_keeps_the_main_thread_from_waiting_on_workers(self):
        # The project's own table on the screens, the ads and the share planted with what still let the
        # main thread wait (a job's or a thread's join, a queue of its own, std::async, a wait for the
        # main thread) and with an outside package's header in quotes. The job runner may join and
        # make queues, the share's request handling may lock, the host may include GTK in quotes, and
        # comments, StringUtil::join, joinable() and the runner's serialQueue and startJobAfter are
        # no waits.
        code, lines, _ = run("screen-waits", PROJECT_TABLE)
        banner = "src/ads/Banner.cpp"
        reader = "src/viewers/Reader.cpp"
        zipper = "src/wifishare/Zip.cpp"
        expected = [
            f"{banner}:7: ads uses std::thread: not allowed",
            f"{banner}:8: ads uses std::async: not allowed",
            f"{banner}:9: ads uses postAndWait: not allowed",
            f"{banner}:10: ads uses std::mutex: not allowed",
            f"{banner}:11: ads uses std::lock_guard: not allowed",
            "src/shell/Screen.cpp:4: shell uses std::async: not allowed",
            f"{reader}:7: viewers uses .join(): not allowed",
            f"{reader}:8: viewers uses ->join(): not allowed",
            f"{reader}:9: viewers uses DispatchQueue::create: not allowed",
            f'{reader}:2: include viewers -> package GTK4 ("gtk/gtk.h") not allowed',
            f'{reader}:3: include viewers -> package CAIRO ("cairo.h") not allowed',
            f"{zipper}:8: wifishare uses .join(): not allowed",
            f"{zipper}:9: wifishare uses DispatchQueue::createWithOwnThread: not allowed",
        ]
        self.assertCountEqual([line for line in lines if not line.startswith("debt: ")], expected)
        self.assertEqual(code, 1)

    def test_malformed_tables_are_refused(self):
        cases = {
            "debt without a reason": "debt hosts/desk -> shell/Screen.hpp:\n",
            "debt without an arrow": "debt hosts/desk shell/Screen.hpp: a reason\n",
            "list used before it is defined": "shell: @later\n@later = platform/ui\n",
            "row without a colon": "shell platform/ui\n",
            "ban without words": "ban browser:\n",
            "ban of a list not defined": "ban @later: std::thread\n",
            "header list without headers": "headers platform/ui:\n",
        }
        for name, text in cases.items():
            with self.subTest(name), tempfile.NamedTemporaryFile("w", suffix=".txt") as table:
                table.write(text)
                table.flush()
                with self.assertRaises(ValueError):
                    check_layers.Table(table.name)


if __name__ == "__main__":
    unittest.main()
