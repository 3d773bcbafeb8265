#!/usr/bin/python3
"""A stand-in for the XDG desktop portal's file chooser, for tests.

    fake_portal.py BUS_ADDRESS MODE RECORD_FILE READY_FD [URI]

It takes the portal's name on the bus, writes "ready" and a line feed to the
descriptor READY_FD, answers the FileChooser's version, and answers each
OpenFile call as MODE says, after writing the call to RECORD_FILE as JSON
(parent window, title, options, the caller's unique name, the handle path
returned). Modes:

    answer    Response 0 with URI as the one entry of "uris"
    cancel    Response 1
    fail      Response 2
    forged    first a Response 0 naming file:///forged from another
              connection, sent to everyone and to the caller alone, on the
              request's path; then the real answer, as in "answer"
    moved     the request gets a path other than the one the caller can
              work out, and the answer comes there
    exit      the portal leaves the bus while the dialog is open
    version2  the FileChooser says it is version 2, which cannot pick folders

It ends by itself after ten minutes, whatever happens.
"""

import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
FILE_CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"
LIFETIME_S = 600


def plain(value):
    """A D-Bus value as JSON: byte arrays as lists of numbers."""
    if isinstance(value, dbus.Array):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64)):
        return int(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    return str(value)


def response(path, code, uri=None):
    message = dbus.lowlevel.SignalMessage(path, REQUEST, "Response")
    results = {} if uri is None else {"uris": dbus.Array([uri], signature="s")}
    message.append(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
    return message


class Portal(dbus.service.Object):
    def __init__(self, bus, address, mode, record, uri, loop):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.address = address
        self.mode = mode
        self.record = record
        self.uri = uri
        self.loop = loop

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == FILE_CHOOSER and name == "version":
            return dbus.UInt32(2 if self.mode == "version2" else 3, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(FILE_CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender):
        token = str(options.get("handle_token", "t"))
        caller = sender[1:].replace(".", "_")
        if self.mode == "moved":
            handle = PORTAL_PATH + "/request/elsewhere/" + token
        else:
            handle = PORTAL_PATH + "/request/" + caller + "/" + token
        with open(self.record, "w", encoding="utf-8") as f:
            json.dump({"parent": str(parent), "title": str(title), "options": plain(options),
                       "sender": str(sender), "handle": handle}, f)
        GLib.timeout_add(100, self.answer, handle, str(sender))
        return dbus.ObjectPath(handle)

    def answer(self, handle, caller):
        if self.mode == "exit":
            self.loop.quit()
        elif self.mode == "cancel":
            self.bus.send_message(response(handle, 1))
        elif self.mode == "fail":
            self.bus.send_message(response(handle, 2))
        elif self.mode == "forged":
            other = dbus.bus.BusConnection(self.address)
            other.send_message(response(handle, 0, "file:///forged"))
            aimed = response(handle, 0, "file:///forged")
            aimed.set_destination(caller)
            other.send_message(aimed)
            other.flush()
            # The real answer once the forged ones are surely in.
            GLib.timeout_add(300, self.send_answer, handle)
        else:
            self.send_answer(handle)
        return False

    def send_answer(self, handle):
        self.bus.send_message(response(handle, 0, self.uri))
        return False


def main():
    address, mode, record, ready_fd = sys.argv[1:5]
    uri = sys.argv[5] if len(sys.argv) > 5 else "file:///"
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    loop = GLib.MainLoop()
    got = bus.request_name(PORTAL_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if got != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        return 1
    portal = Portal(bus, address, mode, record, uri, loop)
    GLib.timeout_add_seconds(LIFETIME_S, loop.quit)
    with os.fdopen(int(ready_fd), "w") as ready:
        ready.write("ready\n")
    loop.run()
    del portal
    return 0


if __name__ == "__main__":
    sys.exit(main())
