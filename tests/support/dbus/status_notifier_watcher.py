#!/usr/bin/python3
"""A stand-in for a desktop panel's StatusNotifierWatcher on the session bus, for the tests.

It owns org.kde.StatusNotifierWatcher, says a host (a panel) is there, keeps every item that
registers until its owner leaves the bus, and prints one line per change on its standard output
("registered <service>", "unregistered <service>") after "ready" once the name is its own.
"""

import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Watcher:
    def __init__(self, bus):
        self.bus = bus
        self.items = []  # (service as registered, the owner's unique name)
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        bus.register_object(PATH, info, self.on_call, self.on_get, None)
        bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                             "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE,
                             self.on_owner_changed)

    def emit(self, name, args=None):
        self.bus.emit_signal(None, PATH, WATCHER, name, args)

    def on_call(self, bus, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # An item may give its object path alone; it then lives on the caller's connection.
            if service.startswith("/"):
                service = sender + service
            if all(known != service for known, _ in self.items):
                self.items.append((service, sender))
                self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
                say("registered " + service)
        invocation.return_value(None)

    def on_get(self, bus, sender, path, interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [service for service, _ in self.items])
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_owner_changed(self, bus, sender, path, interface, signal, params):
        name, _, new_owner = params.unpack()
        if new_owner:
            return
        gone = [service for service, owner in self.items
                if owner == name or service.split("/")[0] == name]
        self.items = [item for item in self.items if item[0] not in gone]
        for service in gone:
            self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (service,)))
            say("unregistered " + service)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(bus)

    def acquired(*_):
        watcher.emit("StatusNotifierHostRegistered")
        say("ready")

    def lost(*_):
        say("could not own " + WATCHER)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
