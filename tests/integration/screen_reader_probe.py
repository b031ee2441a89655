#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What a screen reader sees of the window, for tst_screen_reader. Run inside
# a private session bus (dbus-run-session), it starts the window, then prints
# one JSON object a line:
#   {"control": role, "name": ..., "description": ..., "inPicker": bool}
#       for every control in the window's accessibility tree;
#   {"announced": text}
#       for every notification that starts showing, which is what Orca reads
#       aloud, once "Open previews" has been pressed through its accessible
#       action.
# It stops when `until` has been announced or after 30 seconds, and always
# ends the window.
#
# The session is started without DISPLAY: the accessibility bus it starts
# then neither names itself on the display (where a desktop's own screen
# reader looks for its bus) nor takes the display's socket name. Only the
# window and xdotool are given the display.
#
# Usage: screen_reader_probe.py DISPLAY ORVENDEL_BINARY SCENE_FILE UNTIL_TEXT
import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
}


def emit(**fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


def window_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Orvendel":
            return app
    return None


def descendants(node, parent_role=None):
    yield node, parent_role
    role = node.getRole()
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from descendants(child, role)


def find_button(app, name):
    for node, _ in descendants(app):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
            return node
    return None


def main():
    display, binary, scene, until = sys.argv[1:5]
    on_display = dict(os.environ, DISPLAY=display)
    command = [binary, "--test-sources", scene]
    window = subprocess.Popen(command, env=on_display)
    try:
        # The window is on the bus once its lifecycle row is. Xvfb resets
        # when its last client leaves and turns connections away meanwhile,
        # so a window that could not open its display is started again.
        deadline = time.monotonic() + 30
        starts = 1
        button = None
        while button is None and time.monotonic() < deadline:
            if window.poll() is not None and starts < 3:
                time.sleep(0.5)
                window = subprocess.Popen(command, env=on_display)
                starts += 1
            app = window_app()
            button = find_button(app, "Open previews") if app else None
            if button is None:
                time.sleep(0.2)
        if button is None:
            emit(error="the window did not appear on the accessibility bus")
            return 1

        for node, parent_role in descendants(window_app()):
            if node.getRole() in CONTROL_ROLES:
                emit(control=node.getRoleName(), name=node.name,
                     description=node.description,
                     inPicker=parent_role == pyatspi.ROLE_COMBO_BOX)

        def on_showing(event):
            try:
                if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    # Read the name afresh, as Orca does: nothing here keeps
                    # the client's cached copy up to date.
                    event.source.clear_cache()
                    text = event.source.name
                    emit(announced=text)
                    if text == until:
                        pyatspi.Registry.stop()
            except Exception as error:  # a source gone meanwhile
                emit(error="event: %s" % error)

        # Xvfb runs no window manager: focus the window for the keyboard.
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(window.pid),
                              "--name", "^Orvendel$"], capture_output=True, text=True,
                             env=on_display, timeout=10).stdout.split()
        if not ids:
            emit(error="xdotool did not find the window")
            return 1
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], env=on_display, timeout=10)

        def press():
            # Through the button's accessible action, as a screen reader or
            # switch access presses it (the keyboard's shortcut is covered by
            # the keyboard take test).
            action = button.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            if "Press" not in names:
                emit(error="Open previews has no Press action: %s" % names)
                pyatspi.Registry.stop()
                return False
            action.doAction(names.index("Press"))
            return False

        def give_up():
            pyatspi.Registry.stop()
            return False

        pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
        # The window learns of the new listener from the registry; give it a
        # moment before the status changes.
        GLib.timeout_add(300, press)
        GLib.timeout_add_seconds(30, give_up)
        pyatspi.Registry.start()
        return 0
    finally:
        window.terminate()
        try:
            window.wait(20)
        except subprocess.TimeoutExpired:
            window.kill()
            window.wait()


if __name__ == "__main__":
    sys.exit(main())
