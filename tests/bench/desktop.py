"""What a desktop session has running before any program starts, for the
start-up benchmarks: a session bus of its own, the accessibility bus that the
session starts at login (at-spi-bus-launcher --launch-immediately, as the
at-spi2-core autostart entry does) and the IBus daemon, with the programs set
to use its GTK module. check() says whether a program started in it really
used all of that.

    desktop = Desktop(session)          # after the session's display is up
    env = desktop.env(session.app_env())
    ...
    desktop.check(pid, processes)       # raises NotADesktop if not
    desktop.close()
"""

import os
import shutil
import signal
import time

from gi.repository import Gio, GLib

import harness

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
IM_MODULE = "im-ibus.so"
PROXY = "xdg-dbus-proxy"
# Long enough for a busy machine; every wait ends as soon as its condition holds.
START_TIMEOUT = 30.0
CHECK_TIMEOUT = 15.0

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class NotADesktop(Exception):
    """The desktop harness lacks what it claims to have. Not an E2EError: a
    run made again would not mend it, and its figures would be mislabelled."""


def _connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def _call(conn, dest, path, iface, method, args=None, timeout_ms=5000):
    return conn.call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NO_AUTO_START, timeout_ms,
                          None).unpack()


def _bus_call(conn, method, *args):
    sig = "(" + "s" * len(args) + ")"
    return _call(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                 GLib.Variant(sig, args) if args else None)


def _socket_inodes(pid):
    out = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                out.add(int(target[8:-1]))
    except OSError:
        pass
    return out


def _server_path(address):
    """The socket path of a D-Bus address as ss prints it (abstract ones
    with a leading @)."""
    kind, _, rest = address.partition("=")
    return ("@" if kind == "unix:abstract" else "") + rest.split(",", 1)[0]


def _connected(pids, path):
    """Whether one of pids' sockets is connected to the server listening on
    path: the server's ends of its connections carry that path."""
    out = harness.run_tool(["ss", "-x", "-a", "-n", "-H"])
    peers = set()
    for line in out.splitlines():
        f = line.split()
        # Netid State Recv-Q Send-Q Local-Address Port Peer-Address Port
        if len(f) >= 8 and f[4] == path and f[7] != "0":
            peers.add(int(f[7]))
    return any(peers & _socket_inodes(p) for p in pids)


def _mapped(pid, name):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return any(line.rstrip("\n").endswith("/" + name) for line in f)
    except OSError:
        return False


class Desktop:
    def __init__(self, session):
        self.session = session
        root = session.path("desktop")
        self.runtime = os.path.join(root, "runtime")
        self.config = os.path.join(root, "config")
        for d in (self.runtime, self.config, os.path.join(root, "home"), os.path.join(root, "data")):
            os.makedirs(d, mode=0o700)
        socket = os.path.join(self.runtime, "bus")
        self.bus = "unix:path=" + socket
        conf = os.path.join(root, "session.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONFIG % socket)
        self.base_env = session.x_env()
        for var in ("DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_IM_MODULE", "IBUS_ADDRESS",
                    "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            self.base_env.pop(var, None)
        self.base_env.update({"HOME": os.path.join(root, "home"), "XDG_RUNTIME_DIR": self.runtime,
                              "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": os.path.join(root, "data"),
                              "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "GSETTINGS_BACKEND": "memory"})
        self.ibus_pid = None
        self._conn = None
        try:
            self._start(conf)
        except BaseException:
            self.close()
            raise

    def _start(self, conf):
        s = self.session
        bus_proc = s.spawn(["dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile"], "desktop-dbus",
                           env=self.base_env)

        def bus_up():
            if bus_proc.poll() is not None:
                raise harness.ProcessExited("the session bus exited with status %s" % bus_proc.returncode)
            return _connect(self.bus)
        self._conn = harness.wait_until(bus_up, timeout=START_TIMEOUT, interval=0.1, what="the session bus")
        env = dict(self.base_env, DBUS_SESSION_BUS_ADDRESS=self.bus)
        launcher = s.spawn([LAUNCHER, "--launch-immediately"], "desktop-at-spi-bus-launcher", env=env)

        def a11y_up():
            if launcher.poll() is not None:
                raise harness.ProcessExited("at-spi-bus-launcher exited with status %s" % launcher.returncode)
            if not _bus_call(self._conn, "NameHasOwner", "org.a11y.Bus")[0]:
                return None
            address = _call(self._conn, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")[0]
            _connect(address).close_sync(None)
            return address
        self.a11y = harness.wait_until(a11y_up, timeout=START_TIMEOUT, interval=0.1,
                                       what="the accessibility bus on the session bus")
        # --daemonize: the daemon leaves its parent and our process group, so
        # its pid is taken from the address file it writes, to end it by.
        harness.run_tool(["ibus-daemon", "--daemonize", "--xim", "--panel", "disable"], env=env,
                         timeout=START_TIMEOUT)
        folder = os.path.join(self.config, "ibus", "bus")

        def ibus_up():
            names = os.listdir(folder)
            if len(names) != 1:
                return None
            fields = {}
            with open(os.path.join(folder, names[0])) as f:
                for line in f:
                    k, sep, v = line.strip().partition("=")
                    if sep and not k.startswith("#"):
                        fields[k] = v
            self.ibus_pid = int(fields["IBUS_DAEMON_PID"])
            _connect(fields["IBUS_ADDRESS"]).close_sync(None)
            return names[0], fields["IBUS_ADDRESS"]
        self.ibus_file, self.ibus_address = harness.wait_until(ibus_up, timeout=START_TIMEOUT, interval=0.1,
                                                               what="ibus-daemon's address in %s" % folder)

    def env(self, app_env):
        """app_env (from Session.app_env, with the program's own profile
        folders) as a program on this desktop has it: the session bus, the
        accessibility bridge on, IBus's module, and the desktop's runtime
        folder. IBus's clients find the daemon through the address file in
        their configuration folder, so the profile gets a copy of it."""
        env = dict(app_env)
        env.pop("NO_AT_BRIDGE", None)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["GTK_IM_MODULE"] = "ibus"
        folder = os.path.join(env["XDG_CONFIG_HOME"], "ibus", "bus")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        shutil.copy(os.path.join(self.config, "ibus", "bus", self.ibus_file), folder)
        return env

    def check(self, pid, processes):
        """Raise NotADesktop unless the program (pid: its UI process;
        processes: {pid: name} of its process tree) has IBus's module loaded
        and connected to the daemon, is registered on the accessibility bus,
        and has the engine's D-Bus proxy carrying its page process's link to
        the accessibility bus (the engine starts the proxy without a session
        bus too, but then for nothing but the absent session bus)."""
        proxies = [p for p, name in processes.items() if name == PROXY]
        if not proxies:
            raise NotADesktop("no %s among the program's processes (%s)"
                              % (PROXY, ", ".join(sorted(set(processes.values())))))
        ibus = _server_path(self.ibus_address)
        a11y = _server_path(self.a11y)
        try:
            harness.wait_until(lambda: _mapped(pid, IM_MODULE), timeout=CHECK_TIMEOUT, interval=0.2,
                               what="%s mapped in %d" % (IM_MODULE, pid))
            harness.wait_until(lambda: _connected([pid], ibus), timeout=CHECK_TIMEOUT, interval=0.2,
                               what="ibus-daemon to have %d as a client" % pid)
            harness.wait_until(lambda: self._registered(pid), timeout=CHECK_TIMEOUT, interval=0.2,
                               what="%d registered on the accessibility bus" % pid)
            harness.wait_until(lambda: _connected(proxies, a11y), timeout=CHECK_TIMEOUT, interval=0.2,
                               what="%s connected to the accessibility bus" % PROXY)
        except AssertionError as e:
            raise NotADesktop(str(e))

    def _registered(self, pid):
        conn = _connect(self.a11y)
        try:
            children = _call(conn, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                             "org.a11y.atspi.Accessible", "GetChildren")[0]
            for name, _path in children:
                try:
                    if _bus_call(conn, "GetConnectionUnixProcessID", name)[0] == pid:
                        return True
                except GLib.Error:
                    continue  # gone meanwhile
            return False
        finally:
            conn.close_sync(None)

    def close(self):
        if self._conn is not None:
            try:
                self._conn.close_sync(None)
            except GLib.Error:
                pass
            self._conn = None
        if self.ibus_pid is not None:
            _end_tree(self.ibus_pid)
            self.ibus_pid = None
        # The session ends the bus and the launcher (with the bus it started).


def _group(pid):
    try:
        return os.getpgid(pid)
    except OSError:
        return None


def _end_tree(pid, timeout=5.0):
    if harness.proc_name(pid) != "ibus-daemon":
        return  # gone already, and the number may be another's now
    # Its XIM server leaves it too, but stays in its process group.
    victims = [pid] + harness.descendants(pid) + [
        int(p) for p in os.listdir("/proc") if p.isdigit() and _group(int(p)) == pid]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in victims:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not any(harness.alive(p) for p in victims):
                return
            time.sleep(0.05)
