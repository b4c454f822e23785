"""Shared steps of the journeys: a private desktop (Xvfb, openbox, a D-Bus session with its own
accessibility bus), devcloud with an empty data folder, and the real app driven the way a
screen reader drives it (AT-SPI), with xdotool for pointer gestures.

Each journey is a script that builds a `Journey`, walks the user's path and checks what the user
would see. Run one by hand with:

    /usr/bin/python3 tests/journeys/<name>.py --app build-test/src/tamora \
        --devcloud build-test/devcloud/devcloud [--keep]

`--keep` leaves the temporary folders (app data, devcloud data, screenshots) for a look.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

DEFAULT_TIMEOUT = 20.0
TITLE = "Tamora赛博陪伴"


class JourneyFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise JourneyFailure(message)


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, message="condition", interval=0.2):
    """Polls `predicate` until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the tree changes under us while the app works
            last_error = error
        time.sleep(interval)
    detail = f" (last error: {last_error})" if last_error else ""
    raise JourneyFailure(f"timed out after {timeout:.0f} s waiting for {message}{detail}")


def free_display():
    for n in range(150, 250):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return f":{n}"
    raise JourneyFailure("no free X display")


class Journey:
    """One run: desktop, devcloud and the app, torn down at the end (also on failure)."""

    def __init__(self, name):
        parser = argparse.ArgumentParser()
        parser.add_argument("--app", required=True)
        parser.add_argument("--devcloud", required=True)
        parser.add_argument("--assets", default=os.path.join(os.path.dirname(__file__), "..", "..", "assets"))
        parser.add_argument("--keep", action="store_true")
        parser.add_argument("--shots", help="keep pictures of the screens passed in this folder, as "
                                            "<screen>-<TAMORA_COLOR_SCHEME>.png (docs/take-screenshots.sh)")
        self.args = parser.parse_args()
        self.name = name
        self.root = tempfile.mkdtemp(prefix=f"tamora-journey-{name}-")
        self.processes = []
        self.app_process = None
        self.devcloud_process = None
        self._atspi = None
        self.env = dict(os.environ)
        for key in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(key, None)
        home = os.path.join(self.root, "home")
        self.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "TAMORA_ASSET_DIR": os.path.abspath(self.args.assets),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)

    # ---- lifetime ---------------------------------------------------------------------------

    def run(self, steps):
        """Starts everything, runs `steps(self)`, tears down; exits 0 on success, 1 on failure."""
        code = 0
        try:
            self.start_desktop()
            self.start_devcloud()
            steps(self)
            print(f"journey {self.name}: passed")
        except Exception:
            traceback.print_exc()
            self.screenshot("failure")
            code = 1
            print(f"journey {self.name}: FAILED (files in {self.root})")
        finally:
            self.stop_all()
            if code == 0 and not self.args.keep:
                shutil.rmtree(self.root, ignore_errors=True)
        sys.exit(code)

    def spawn(self, argv, log_name, env=None):
        log = open(os.path.join(self.root, log_name), "ab")
        process = subprocess.Popen(argv, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def stop_all(self):
        self._atspi = None
        for process in reversed(self.processes):
            if process.poll() is None:
                _signal(process, signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                _signal(process, signal.SIGKILL)
                process.wait()

    def start_desktop(self):
        display = free_display()
        self.env["DISPLAY"] = display
        self.spawn(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], "xvfb.log")
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0,
                   10, "the X server")
        self.spawn(["openbox"], "openbox.log")
        if self.args.shots:
            # A desktop of the theme's kind behind the see-through pet window.
            colour = "#2b2f36" if self.scheme == "dark" else "#c9d3de"
            subprocess.run(["xsetroot", "-solid", colour], env=self.env, capture_output=True)
        # A D-Bus session of our own; the app's accessibility bridge finds the AT-SPI bus through it.
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus[0]
        self._dbus_pid = int(bus[1])
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "atspi.log")
        time.sleep(0.5)
        # pyatspi reads the session bus of this process's environment when first imported.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = display
        self.processes.append(_PidProcess(self._dbus_pid))

    def start_devcloud(self, extra=()):
        self.devcloud_data = os.path.join(self.root, "devcloud")
        os.makedirs(self.devcloud_data, exist_ok=True)
        self.devcloud_process = self.spawn(
            [self.args.devcloud, "--data", self.devcloud_data, "--port", "0", "--quiet", *extra], "devcloud.log")
        url_file = os.path.join(self.devcloud_data, "admin.url")
        self.devcloud_url = wait_until(lambda: os.path.exists(url_file) and open(url_file).read().strip(), 20,
                                       "devcloud to start")
        self.env["TAMORA_CLOUD_URL"] = self.devcloud_url + "/http/router"

    def start_app(self, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        self.app_process = self.spawn([self.args.app], "app.log", env=env)
        self.app_node()  # waits until its accessibility tree is up
        return self.app_process

    def stop_app(self):
        if self.app_process and self.app_process.poll() is None:
            os.killpg(self.app_process.pid, signal.SIGTERM)
            self.app_process.wait(timeout=10)
        self.app_process = None

    def start_tray(self):
        """A notification area (XEmbed) at the top right of the display, for the app's tray icon."""
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                    "--SetDockType", "true", "--transparent", "false"], "trayer.log")
        return wait_until(lambda: self.windows_of_class("trayer"), 10, "the notification area")[0]

    def windows_of_class(self, name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", name], env=self.env,
                             capture_output=True, text=True).stdout
        return [w for w in out.split() if w]

    def click_tray_icon(self, tray):
        """Clicks the first icon in the notification area (ours: the only one there)."""
        x, y, width, height = self.geometry(tray)
        self.xdotool("mousemove", x + 16, y + height // 2)
        time.sleep(0.2)
        self.xdotool("click", "1")

    # ---- common steps ---------------------------------------------------------------------

    def sign_up(self, account, password):
        """From home: "我的" → "登录 / 注册" → a new account (registered on first use) → signed in."""
        self.press("我的")
        self.press("登录 / 注册")
        self.type_into("账号", account)
        self.type_into("密码", password)
        self.press("继续")
        self.find("退出登录", timeout=30)

    # ---- accessibility --------------------------------------------------------------------

    @property
    def atspi(self):
        if self._atspi is None:
            import pyatspi  # after the session bus is set
            self._atspi = pyatspi
        return self._atspi

    def app_node(self, timeout=DEFAULT_TIMEOUT):
        def find():
            desktop = self.atspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == "tamora":
                    return app
            return None
        return wait_until(find, timeout, "the app on the accessibility bus")

    def nodes(self, showing_only=True, root=None):
        """Every showing accessible of the app (or under `root`), depth first."""
        out = []
        showing = self.atspi.STATE_SHOWING

        def walk(node, depth):
            if node is None or depth > 40:
                return
            try:
                states = node.getState()
                if showing_only and depth > 1 and not states.contains(showing):
                    return
                out.append(node)
                for i in range(node.childCount):
                    walk(node.getChildAtIndex(i), depth + 1)
            except Exception:
                return
        walk(root if root is not None else self.app_node(), 0 if root is None else 2)
        return out

    def top_level_with(self, name, timeout=DEFAULT_TIMEOUT):
        """The app's window holding a showing control called `name` (the last one opened first)."""
        def match():
            app = self.app_node()
            for i in reversed(range(app.childCount)):
                window = app.getChildAtIndex(i)
                for node in self.nodes(root=window):
                    if node.name == name:
                        return window
            return None
        return wait_until(match, timeout, f"a window with {name!r}")

    def find(self, name, role=None, timeout=DEFAULT_TIMEOUT, exact=True, root=None):
        """The first showing control called `name` (and of `role`, e.g. "push button"), under `root`."""
        def match():
            for node in self.nodes(root=root):
                try:
                    node_name = node.name or ""
                    roles = (role,) if isinstance(role, str) else role
                    if (node_name == name if exact else name in node_name) and (
                            roles is None or node.getRoleName() in roles):
                        return node
                except Exception:
                    continue
            return None
        return wait_until(match, timeout, f"a control named {name!r}" + (f" ({role})" if role else ""))

    def exists(self, name, role=None, exact=True):
        try:
            self.find(name, role, timeout=0.5, exact=exact)
            return True
        except JourneyFailure:
            return False

    def texts(self):
        names = []
        for node in self.nodes():
            try:
                if node.name:
                    names.append(node.name)
            except Exception:
                pass
        return names

    def press(self, name, role=None, timeout=DEFAULT_TIMEOUT, root=None):
        """Presses a control the way a screen reader does (its first action: press, toggle, click)."""
        return self.press_node(self.find(name, role, timeout, root=root))

    def press_node(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "press", "Toggle", "toggle", "click", "activate"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return node
        check(action.nActions > 0, f"{node.name!r} has no action ({names})")
        action.doAction(0)
        return node

    def list_items(self, list_name):
        """The showing named items of the list called `list_name` (e.g. the plaza's cards)."""
        grid = self.find(list_name, "list")
        return [node for node in self.nodes(root=grid) if node.getRoleName() == "list item" and node.name]

    def set_value(self, name, value, role="slider", timeout=DEFAULT_TIMEOUT):
        """Sets a slider (or another control with a value) the way a screen reader does."""
        node = self.find(name, role, timeout)
        node.queryValue().currentValue = float(value)
        return node

    def type_into(self, name, text, timeout=DEFAULT_TIMEOUT):
        """Types `text` into the text field called `name` (replacing what it holds)."""
        node = self.find(name, ("text", "password text", "entry"), timeout)
        editable = node.queryEditableText()
        editable.setTextContents(text)
        return node

    def dump(self):
        for node in self.nodes():
            try:
                print(f"{node.getRoleName():>16}  {node.name!r}")
            except Exception:
                pass

    # ---- the screen -----------------------------------------------------------------------

    def screenshot(self, label):
        path = os.path.join(self.root, f"{label}.png")
        if "DISPLAY" in self.env:
            subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)
        return path

    @property
    def scheme(self):
        return self.env.get("TAMORA_COLOR_SCHEME", "light")

    def shot(self, screen, window="main", settle=1.0):
        """With --shots, keeps a picture of what the user sees now as <screen>-<scheme>.png: `window`
        is "main" (the main window), "pet" (the pet window, with the desktop behind it), "popup"
        (the app's untitled window, e.g. the tray popup) or an X window id. Does nothing in a plain
        run."""
        if not self.args.shots:
            return
        time.sleep(settle)
        if window == "popup":
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app_process.pid)],
                                 env=self.env, capture_output=True, text=True).stdout
            titled = set(self.windows(TITLE))
            untitled = [w for w in out.split() if w and w not in titled]
            check(untitled, f"no popup to take {screen!r} from")
            window = untitled[-1]
        if window in ("main", "pet"):
            sized = []
            for candidate in self.windows(TITLE):
                try:
                    x, y, width, height = self.geometry(candidate)
                except subprocess.CalledProcessError:
                    continue
                sized.append((width * height, candidate))
            check(sized, f"no window to take {screen!r} from")
            window = max(sized)[1] if window == "main" else min(sized)[1]
        x, y, width, height = self.geometry(window)
        os.makedirs(self.args.shots, exist_ok=True)
        path = os.path.join(self.args.shots, f"{screen}-{self.scheme}.png")
        # Cut from the root window: it shows see-through windows as the user sees them.
        subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                       env=self.env, check=True, capture_output=True, timeout=20)
        print(f"shot {path}")

    def pixel(self, path, x, y):
        """(r, g, b) of one pixel of a screenshot."""
        out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return tuple(out[:3])

    def pet_shot(self, window, label, side=150):
        """A screenshot of the pet's place in its window (it sits at the bottom centre, `side` pixels
        square at 100 %), without the speech bubble above it."""
        x, y, width, height = self.geometry(window)
        path = os.path.join(self.root, f"{label}.png")
        # Cut from the root window: grabbing the pet window itself stalled now and then.
        subprocess.run(["import", "-window", "root", "-crop", f"{side}x{side}+{x + (width - side) // 2}+{y + height - side}",
                        "+repage", path], env=self.env, check=True, capture_output=True, timeout=20)
        return path

    def colour_count(self, path):
        """How many distinct colours a screenshot holds (an empty window has one or two)."""
        out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True,
                             check=True).stdout
        return int(out.strip())

    def differing_pixels(self, first, second):
        """How many pixels two screenshots of the same size differ in."""
        out = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True, text=True)
        return int(float(out.stderr.split()[0]))

    def pet_window(self, main_size=None, timeout=60):
        """The shown pet window: the app's window of a size other than `main_size` (the main
        window's (width, height)); the main window's own X window may be gone by then."""

        def shown():
            for window in self.windows(TITLE):
                try:
                    size = self.geometry(window)[2:]
                except subprocess.CalledProcessError:  # gone since the search
                    continue
                if size[0] > 0 and size != main_size and size[0] < 800:
                    return window
            return None
        return wait_until(shown, timeout, "the pet window")

    def open_from_tray(self, tray, entry):
        """Opens the tray popup and chooses `entry` in it."""
        self.click_tray_icon(tray)
        popup = self.top_level_with("关闭软件")  # the tray popup, not the main window's own button
        self.shot("tray", window="popup", settle=0.5)
        self.press(entry, "push button", root=popup)

    def windows(self, name):
        """Ids of the app's mapped top-level windows whose title is `name`."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                             env=self.env, capture_output=True, text=True).stdout
        return [w for w in out.split() if w]

    def geometry(self, window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, capture_output=True)

    # ---- devcloud -------------------------------------------------------------------------

    def pay(self, order_id):
        subprocess.run([self.args.devcloud, "pay", order_id, "--data", self.devcloud_data], check=True,
                       capture_output=True)


def _signal(process, number):
    """Signals a process and the group it leads (the app's helpers); a lone process alone."""
    try:
        os.killpg(process.pid, number)
    except (ProcessLookupError, PermissionError):
        try:
            os.kill(process.pid, number)
        except ProcessLookupError:
            pass


class _PidProcess:
    """A process we did not spawn (the forked D-Bus daemon), stopped with the rest."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        try:
            os.kill(self.pid, 0)
            return None
        except ProcessLookupError:
            return 0

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout or 5)
        while self.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if self.poll() is None:
            raise subprocess.TimeoutExpired("dbus-daemon", timeout)
