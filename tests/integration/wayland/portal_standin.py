#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A stand-in for the desktop portal's screen cast and file chooser, for tests.

Implements org.freedesktop.portal.ScreenCast (version 4) on the session bus
under org.freedesktop.portal.Desktop, as the published interface describes
it: request objects with their Response signal, session objects with Close
and the Closed signal, restore tokens, and OpenPipeWireRemote handing out a
connection to the PipeWire daemon of $XDG_RUNTIME_DIR. Also
org.freedesktop.portal.FileChooser (version 3): OpenFile and SaveFile.

  portal_standin.py --answer grant|deny|fail [--producer PATH] [--monitor WxH+X+Y]
                    [--pick WxH+X+Y] [--choose PATH] [--journal FILE]

--answer    what "the user" does in the dialog shown by Start ("fail": the
            portal ends the request with response 2).
--producer  a pattern_producer program: each started session gets a node of
            its own, which SIGUSR1 ends (as when the user stops sharing from
            the system's indicator) together with a Closed signal. Without it,
            the node in $ORVENDEL_TEST_PIPEWIRE_NODE is handed out.
--monitor   the monitor restored from a token (default 640x480+0+0).
--pick      the monitor "the user" picks in the dialog (default: --monitor).
--choose    the file or folder "the user" picks in the file chooser; without
            it, the user cancels the chooser (response 1).
--journal   one JSON line per call and per dialog shown, for the test to read.

Prints "ready" on standard output once the bus name is owned.
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import uuid

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
DESKTOP_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
FILECHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
MONITOR = 1
CURSOR_HIDDEN, CURSOR_EMBEDDED = 1, 2


def parse_geometry(text):
    size, x, y = text.split("+")
    w, h = size.split("x")
    return int(w), int(h), int(x), int(y)


class Journal:
    def __init__(self, path):
        self.path = path

    def write(self, **entry):
        if not self.path:
            return
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, sort_keys=True) + "\n")


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (int, float)):
        return value
    return str(value)


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path, journal):
        super().__init__(bus, path)
        self.path = path
        self.journal = journal
        self.closed = False

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.closed = True
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    def respond(self, response, results):
        if self.closed:
            return
        self.journal.write(event="response", path=self.path, response=response)
        self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, portal, path, owner):
        super().__init__(portal.bus, path)
        self.portal = portal
        self.path = path
        self.owner = owner
        self.options = {}
        self.started = False
        self.producer = None
        self.node = None

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.journal.write(call="Session.Close", session=self.path)
        self.end(emit=False)

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass

    def end(self, emit):
        if self.producer is not None:
            self.producer.terminate()
            try:
                self.producer.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.producer.kill()
                self.producer.wait()
            self.producer = None
        if self.path in self.portal.sessions:
            del self.portal.sessions[self.path]
            if emit:
                self.Closed(dbus.Dictionary({}, signature="sv"))
            self.remove_from_connection()


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, DESKTOP_PATH)
        self.bus = bus
        self.args = args
        self.journal = Journal(args.journal)
        self.sessions = {}
        self.tokens = {}  # restore token -> monitor geometry

    def request(self, sender, options):
        token = str(options.get("handle_token", "t%s" % uuid.uuid4().hex[:8]))
        path = "%s/request/%s/%s" % (DESKTOP_PATH, sender_part(sender), token)
        return Request(self.bus, path, self.journal)

    def session_for(self, handle, sender):
        session = self.sessions.get(str(handle))
        if session is None or session.owner != sender:
            raise dbus.exceptions.DBusException(
                "Invalid session", name="org.freedesktop.portal.Error.InvalidArgument")
        return session

    # Properties: org.freedesktop.DBus.Properties by hand, as dbus-python has none.
    def properties(self, interface):
        if interface == SCREENCAST:
            return {
                "AvailableSourceTypes": dbus.UInt32(MONITOR),
                "AvailableCursorModes": dbus.UInt32(CURSOR_HIDDEN | CURSOR_EMBEDDED),
                "version": dbus.UInt32(4),
            }
        if interface == FILECHOOSER:
            return {"version": dbus.UInt32(3)}
        return {}

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if name not in self.properties(interface):
            raise dbus.exceptions.DBusException(
                "No such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return self.properties(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties(interface)

    def choose(self, method, sender, parent_window, title, options):
        self.journal.write(call=method, parent_window=str(parent_window), title=str(title),
                           options=plain(options))
        request = self.request(sender, options)
        if self.args.choose:
            uri = "file://" + os.path.abspath(self.args.choose)
            answer = (0, {"uris": dbus.Array([dbus.String(uri)], signature="s")})
        else:
            answer = (1, {})
        GLib.idle_add(lambda: request.respond(*answer) and False)
        return request.__dbus_object_path__

    @dbus.service.method(FILECHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent_window, title, options, sender=None):
        return self.choose("OpenFile", sender, parent_window, title, options)

    @dbus.service.method(FILECHOOSER, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent_window, title, options, sender=None):
        return self.choose("SaveFile", sender, parent_window, title, options)

    @dbus.service.method(SCREENCAST, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.journal.write(call="CreateSession", options=plain(options))
        request = self.request(sender, options)
        token = str(options.get("session_handle_token", "s%s" % uuid.uuid4().hex[:8]))
        path = "%s/session/%s/%s" % (DESKTOP_PATH, sender_part(sender), token)
        self.sessions[path] = Session(self, path, sender)
        GLib.idle_add(lambda: request.respond(0, {"session_handle": dbus.String(path)}) and False)
        return request.__dbus_object_path__

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectSources(self, session_handle, options, sender=None):
        self.journal.write(call="SelectSources", options=plain(options))
        session = self.session_for(session_handle, sender)
        session.options = dict(options)
        request = self.request(sender, options)
        GLib.idle_add(lambda: request.respond(0, {}) and False)
        return request.__dbus_object_path__

    @dbus.service.method(SCREENCAST, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        self.journal.write(call="Start", parent_window=str(parent_window))
        session = self.session_for(session_handle, sender)
        request = self.request(sender, options)
        GLib.idle_add(lambda: self.start(session, request) and False)
        return request.__dbus_object_path__

    def start(self, session, request):
        old_token = str(session.options.get("restore_token", ""))
        monitor = self.tokens.pop(old_token, None)
        if monitor is None:
            # No usable token: this is where the real portal shows its dialog.
            self.journal.write(event="dialog", answer=self.args.answer)
            if self.args.answer != "grant":
                # 1: the user declined; 2: the interaction ended otherwise.
                request.respond(1 if self.args.answer == "deny" else 2, {})
                session.end(emit=False)
                return
            monitor = parse_geometry(self.args.pick or self.args.monitor)
        else:
            self.journal.write(event="restored", token=old_token)
        node = self.publish(session, monitor)
        if node is None:
            request.respond(2, {})
            session.end(emit=False)
            return
        w, h, x, y = monitor
        results = {
            "streams": dbus.Array([dbus.Struct((dbus.UInt32(node), dbus.Dictionary({
                "position": dbus.Struct((dbus.Int32(x), dbus.Int32(y)), signature=None),
                "size": dbus.Struct((dbus.Int32(w), dbus.Int32(h)), signature=None),
                "source_type": dbus.UInt32(MONITOR),
            }, signature="sv")), signature=None)], signature="(ua{sv})"),
        }
        persist = int(session.options.get("persist_mode", 0))
        if persist:
            token = uuid.uuid4().hex
            self.tokens[token] = monitor
            results["restore_token"] = dbus.String(token)
            results["persist_mode"] = dbus.UInt32(persist)
        session.started = True
        request.respond(0, results)

    def publish(self, session, monitor):
        if not self.args.producer:
            node = os.environ.get("ORVENDEL_TEST_PIPEWIRE_NODE")
            return int(node) if node else None
        w, h, _, _ = monitor
        session.producer = subprocess.Popen(
            [self.args.producer, str(w), str(h), "orvendel-portal-%s" % uuid.uuid4().hex[:6]],
            stdout=subprocess.PIPE, text=True)
        line = session.producer.stdout.readline()
        if not line.startswith("node "):
            return None
        session.node = int(line.split()[1])
        return session.node

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="h",
                         sender_keyword="sender")
    def OpenPipeWireRemote(self, session_handle, options, sender=None):
        self.journal.write(call="OpenPipeWireRemote")
        session = self.session_for(session_handle, sender)
        if not session.started:
            raise dbus.exceptions.DBusException(
                "Session not started", name="org.freedesktop.portal.Error.NotAllowed")
        remote = os.environ.get("PIPEWIRE_REMOTE", "pipewire-0")
        path = remote if remote.startswith("/") else os.path.join(
            os.environ["XDG_RUNTIME_DIR"], remote)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(path)
        fd = dbus.types.UnixFd(sock.fileno())
        sock.close()  # UnixFd holds its own duplicate
        return fd

    def end_streams(self):
        self.journal.write(event="streams-ended")
        for session in list(self.sessions.values()):
            if session.started:
                session.end(emit=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", choices=["grant", "deny", "fail"], default="grant")
    parser.add_argument("--producer")
    parser.add_argument("--monitor", default="640x480+0+0")
    parser.add_argument("--pick")
    parser.add_argument("--choose")
    parser.add_argument("--journal")
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = ScreenCast(bus, args)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1,
                         lambda: portal.end_streams() or True)

    def stop():
        for session in list(portal.sessions.values()):
            session.end(emit=False)
        loop.quit()
        return False

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, stop)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    sys.exit(main())
