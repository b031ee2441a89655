#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""A small screen cast portal in front of GNOME's compositor, for tests.

Owns org.freedesktop.portal.Desktop on the session bus and implements
org.freedesktop.portal.ScreenCast (version 4) by forwarding to mutter's own
screen cast service, org.gnome.Mutter.ScreenCast, on the same bus: the
portal session is a mutter session, Start records mutter's primary monitor
(RecordMonitor) and answers with the PipeWire node mutter publishes for it,
OpenPipeWireRemote hands out a connection to the PipeWire daemon of
$XDG_RUNTIME_DIR. There is no dialog: "the user" always shares.

  mutter_portal_front.py [--journal FILE]

Prints "ready" on standard output once the bus name is owned.
"""
import argparse
import json
import os
import signal
import socket
import sys
import uuid

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
DESKTOP_PATH = "/org/freedesktop/portal/desktop"
SCREENCAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
MUTTER = "org.gnome.Mutter.ScreenCast"
MUTTER_PATH = "/org/gnome/Mutter/ScreenCast"
MUTTER_SESSION = "org.gnome.Mutter.ScreenCast.Session"
MUTTER_STREAM = "org.gnome.Mutter.ScreenCast.Stream"
MONITOR = 1
# The portal's cursor modes (a bit mask) and mutter's (a number).
PORTAL_CURSOR = {1: 0, 2: 1, 4: 2}


class Journal:
    def __init__(self, path):
        self.path = path

    def write(self, **entry):
        if self.path:
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, sort_keys=True) + "\n")


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.closed = False

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.closed = True
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass

    def respond(self, response, results):
        if not self.closed:
            self.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, front, path, owner, mutter_path):
        super().__init__(front.bus, path)
        self.front = front
        self.path = path
        self.owner = owner
        self.mutter_path = mutter_path
        self.mutter = dbus.Interface(front.bus.get_object(MUTTER, mutter_path), MUTTER_SESSION)
        self.options = {}
        self.started = False
        self.open = True
        self.mutter.connect_to_signal("Closed", self.mutter_closed)

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.front.journal.write(call="Session.Close")
        self.end(emit=False)

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass

    def mutter_closed(self):
        self.front.journal.write(event="mutter-closed")
        self.end(emit=True, stop=False)

    def end(self, emit, stop=True):
        if not self.open:
            return
        self.open = False
        if stop:
            try:
                self.mutter.Stop()
            except dbus.exceptions.DBusException:
                pass
        self.front.sessions.pop(self.path, None)
        if emit:
            self.Closed(dbus.Dictionary({}, signature="sv"))
        self.remove_from_connection()


class ScreenCast(dbus.service.Object):
    def __init__(self, bus, journal):
        super().__init__(bus, DESKTOP_PATH)
        self.bus = bus
        self.journal = journal
        self.sessions = {}
        self.mutter = dbus.Interface(bus.get_object(MUTTER, MUTTER_PATH), MUTTER)

    def request(self, sender, options):
        token = str(options.get("handle_token", "t%s" % uuid.uuid4().hex[:8]))
        path = "%s/request/%s/%s" % (DESKTOP_PATH, sender_part(sender), token)
        return Request(self.bus, path)

    def session_for(self, handle, sender):
        session = self.sessions.get(str(handle))
        if session is None or session.owner != sender:
            raise dbus.exceptions.DBusException(
                "Invalid session", name="org.freedesktop.portal.Error.InvalidArgument")
        return session

    def properties(self):
        return {
            "AvailableSourceTypes": dbus.UInt32(MONITOR),
            "AvailableCursorModes": dbus.UInt32(1 | 2),
            "version": dbus.UInt32(4),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != SCREENCAST or name not in self.properties():
            raise dbus.exceptions.DBusException(
                "No such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return self.properties()[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == SCREENCAST else {}

    @dbus.service.method(SCREENCAST, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.journal.write(call="CreateSession")
        request = self.request(sender, options)
        mutter_path = self.mutter.CreateSession(dbus.Dictionary({}, signature="sv"))
        token = str(options.get("session_handle_token", "s%s" % uuid.uuid4().hex[:8]))
        path = "%s/session/%s/%s" % (DESKTOP_PATH, sender_part(sender), token)
        self.sessions[path] = Session(self, path, sender, mutter_path)
        GLib.idle_add(lambda: request.respond(0, {"session_handle": dbus.String(path)}) and False)
        return request.__dbus_object_path__

    @dbus.service.method(SCREENCAST, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectSources(self, session_handle, options, sender=None):
        self.journal.write(call="SelectSources")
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
        cursor = PORTAL_CURSOR.get(int(session.options.get("cursor_mode", 1)), 0)
        try:
            # An empty connector: mutter's primary monitor.
            stream_path = session.mutter.RecordMonitor(
                "", dbus.Dictionary({"cursor-mode": dbus.UInt32(cursor)}, signature="sv"))
        except dbus.exceptions.DBusException as error:
            self.journal.write(event="record-monitor-failed", error=str(error))
            GLib.idle_add(lambda: request.respond(2, {}) and False)
            return request.__dbus_object_path__
        stream = self.bus.get_object(MUTTER, stream_path)

        def added(node):
            parameters = stream.Get(MUTTER_STREAM, "Parameters",
                                    dbus_interface=dbus.PROPERTIES_IFACE)
            properties = {"source_type": dbus.UInt32(MONITOR)}
            for key in ("position", "size"):
                if key in parameters:
                    x, y = parameters[key]
                    properties[key] = dbus.Struct((dbus.Int32(x), dbus.Int32(y)), signature=None)
            self.journal.write(event="stream", node=int(node))
            session.started = True
            request.respond(0, {"streams": dbus.Array(
                [dbus.Struct((dbus.UInt32(node), dbus.Dictionary(properties, signature="sv")),
                             signature=None)], signature="(ua{sv})")})

        stream.connect_to_signal("PipeWireStreamAdded", added, dbus_interface=MUTTER_STREAM)
        session.mutter.Start()
        return request.__dbus_object_path__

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
        sock.close()
        return fd


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--journal")
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    front = ScreenCast(bus, Journal(args.journal))
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()

    def stop():
        for session in list(front.sessions.values()):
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
