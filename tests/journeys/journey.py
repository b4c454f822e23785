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
        # The server picks a free display itself and writes its number to the pipe: runs that start
        # at the same moment never race for one number.
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.root, "xvfb.log"), "ab")
        process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                                    "-nolisten", "tcp"], env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True, pass_fds=(write_end,))
        self.processes.append(process)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise JourneyFailure("the X server did not start")
        display = f":{number}"
        self.env["DISPLAY"] = display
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
        # devcloud finds its cut-out model in the user's own cache, not in the app's private home.
        env = dict(self.env)
        for key in ("HOME", "XDG_CACHE_HOME"):
            env.pop(key, None)
            if os.environ.get(key):
                env[key] = os.environ[key]
        self.devcloud_process = self.spawn(
            [self.args.devcloud, "--data", self.devcloud_data, "--port", "0", "--quiet", *extra], "devcloud.log", env)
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
            sized = self._by_area(w for w in out.split() if w not in titled)
            check(sized, f"no popup to take {screen!r} from")
            window = sized[-1]  # not the tray icon's own small window
        elif window in ("main", "pet"):
            sized = self._by_area(self.windows(TITLE))
            check(sized, f"no window to take {screen!r} from")
            window = sized[-1] if window == "main" else sized[0]
        x, y, width, height = self.geometry(window)
        os.makedirs(self.args.shots, exist_ok=True)
        path = self.grab((x, y, width, height), os.path.join(self.args.shots, f"{screen}-{self.scheme}.png"))
        print(f"shot {path}")

    def _by_area(self, windows):
        """The windows that still exist, smallest first."""
        sized = []
        for candidate in windows:
            try:
                x, y, width, height = self.geometry(candidate)
            except subprocess.CalledProcessError:  # gone since the search
                continue
            sized.append((width * height, candidate))
        return [candidate for _, candidate in sorted(sized)]

    def grab(self, extents, path):
        """A picture of the display's rectangle (x, y, width, height), saved at `path` (a bare name goes
        into the run's folder). Cut from the root window: it shows see-through windows as the user sees
        them, and grabbing the pet window itself stalled now and then."""
        x, y, width, height = extents
        path = path if os.path.dirname(path) else os.path.join(self.root, path + ".png")
        subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                       env=self.env, check=True, capture_output=True, timeout=20)
        return path

    def pixel(self, path, x, y):
        """(r, g, b) of one pixel of a screenshot."""
        out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return tuple(out[:3])

    def pet_shot(self, window, label, side=150):
        """A screenshot of the pet's place in its window (it sits at the bottom centre, `side` pixels
        square at 100 %), without the speech bubble above it."""
        x, y, width, height = self.geometry(window)
        return self.grab((x + (width - side) // 2, y + height - side, side, side), label)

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

    def open_from_tray(self, tray, entry, shot=None):
        """Opens the tray popup and chooses `entry` in it; `shot` names a picture of the popup (--shots)."""
        self.click_tray_icon(tray)
        popup = self.top_level_with("关闭软件")  # the tray popup, not the main window's own button
        if shot:
            self.shot(shot, window="popup", settle=0.5)
        self.press(entry, "push button", root=popup)

    def windows(self, name):
        """Ids of the app's mapped top-level windows whose title is `name`."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                             env=self.env, capture_output=True, text=True).stdout
        return [w for w in out.split() if w]

    def geometry(self, window):
        """(x, y, width, height) of a window's content on the display. xwininfo, not xdotool: xdotool
        counts a decorated window's title bar twice in its position."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True,
                             check=True).stdout
        values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return tuple(int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, capture_output=True)

    # ---- devcloud -------------------------------------------------------------------------

    def pay(self, order_id):
        subprocess.run([self.args.devcloud, "pay", order_id, "--data", self.devcloud_data], check=True,
                       capture_output=True)

    # ---- added for the library journey: stored state, plaza cards, the account's pets on the cloud
    # (json and urllib are imported where used, so the block stands apart from the rest)

    def prefs(self):
        """The app's stored preferences (XDG_DATA_HOME/tamora/preferences.json); {} before the first save."""
        import json
        path = os.path.join(self.env["XDG_DATA_HOME"], "tamora", "preferences.json")
        if not os.path.exists(path):
            return {}
        with open(path) as source:
            return json.load(source)

    def stored(self, key, default=None):
        """One stored value, decoded when it is JSON text (the pet, its stats, its level, its reference)."""
        import json
        value = self.prefs().get(key, default)
        if isinstance(value, str) and value[:1] in ("{", "["):
            return json.loads(value)
        return value

    def open_plaza_card(self, index, category="猫猫"):
        """Opens the plaza's card number `index` (of the grid as filtered) and returns its name."""
        cards = wait_until(lambda: len(self.list_items("宠物广场")) > index and self.list_items("宠物广场"),
                           message=f"at least {index + 1} plaza cards")
        card = cards[index]
        name = card.name
        check(card.description.startswith(category), f"card {name!r} is not of {category}: {card.description!r}")
        self.press_node(card)
        self.find("返回宠物广场", "push button")
        return name

    def http(self, request, timeout=30):
        """Opens a request to devcloud on loopback, never through a proxy from the environment."""
        import urllib.request
        return urllib.request.build_opener(urllib.request.ProxyHandler({})).open(request, timeout=timeout)

    def cloud_call(self, action, data=None, token=None):
        """One call of the cloud protocol on devcloud, as the app makes it; returns the answer's body."""
        import json
        import urllib.request
        headers = {"Content-Type": "application/json"}
        if token:
            headers["uni-id-token"] = token
        request = urllib.request.Request(f"{self.devcloud_url}/http/router/{action}", method="POST",
                                         data=json.dumps(data or {}).encode(), headers=headers)
        with self.http(request) as answer:
            body = json.load(answer)
        check(str(body.get("code")) == "0", f"{action} refused: {body}")
        return body

    def create_paid_pet(self, account, password, name, photo, category="dog", version="standard"):
        """A generated pet of an existing account, as the app's creation flow makes one elsewhere: the
        photo uploaded, the order created and paid with `devcloud pay`; returns the completed order."""
        import urllib.request
        token = self.cloud_call("user/pub/login", {"username": account, "password": password})["token"]
        with open(photo, "rb") as source:
            picture = source.read()
        options = self.cloud_call("user/pub/getUploadFileOptionsForExtStorage",
                                  {"contentType": "image/png", "size": len(picture)}, token)["data"]
        upload = options["uploadFileOptions"]
        boundary = "journey" + os.urandom(8).hex()
        parts = [(field, value.encode(), None) for field, value in upload["formData"].items()]
        parts.append((upload["name"], picture, "photo.png"))
        body = b""
        for field, value, filename in parts:
            body += f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"".encode()
            body += (f"; filename=\"{filename}\"\r\nContent-Type: image/png" if filename else "").encode()
            body += b"\r\n\r\n" + value + b"\r\n"
        body += f"--{boundary}--\r\n".encode()
        self.http(urllib.request.Request(
            upload["url"], data=body, method="POST",
            headers={"Content-Type": f"multipart/form-data; boundary={boundary}"}), timeout=30).read()
        order = self.cloud_call("pet/kh/order/create", {
            "clientRequestId": "journey-" + os.urandom(6).hex(), "version": version,
            "pet": {"name": name, "category": category, "age": "2岁", "personality": "安静"},
            "images": [options["fileID"]],
            "stats": {"intimacy": 50, "satiety": 40, "health": 100}, "leveling": {"growthPoints": 0}},
            token)["data"]["order"]
        self.pay(order["orderId"])

        def completed():
            current = self.cloud_call("pet/kh/order/status", {"orderId": order["orderId"]}, token)["data"]["order"]
            check(current["status"] not in ("GENERATION_FAILED", "CANCELLED"), f"the order failed: {current}")
            return current["status"] == "COMPLETED" and current
        done = wait_until(completed, 120, "the paid pet to be generated", interval=0.5)
        done["token"] = token
        return done

    def hover_pet(self, window):
        """Rests the pointer on the pet (it sits at the bottom centre of its window)."""
        x, y, width, height = self.geometry(window)
        self.xdotool("mousemove", x + width // 2, y + height - 70)
        time.sleep(0.2)
        self.xdotool("mousemove", x + width // 2 + 4, y + height - 66)

    # ---- added for the creation journeys: the wizard walked end to end, devcloud restarted and
    # its faults switched while the app runs (json and urllib are imported where used)

    CREATION_STAGES = ("正在准备爱宠形象", "正在观察爱宠的模样", "正在还原爱宠的外形", "正在赋予爱宠灵动动作",
                       "正在接爱宠来到桌面")
    GENERATION_ERRORS = ("暂时没能获取爱宠的生成进度，请重试", "接爱宠回桌面时遇到问题，请重试")

    def create_pet(self, name, photo, category="狗狗", version="标准版", before_create=None, on_error=None,
                   after_pay=None, timeout=180):
        """From the wizard's first step to its done page, as a user does it: a name, a category chip, a
        photo chosen in the file dialog, the version card, "创建宠物", the order paid with `devcloud
        pay`, the stages followed to "生成完成！". Where the app reports a failure (under "创建宠物" or
        on the generating page) the user presses the button it offers again; `on_error(message)` runs
        first. `before_create()` runs on the version page before the first press of "创建宠物",
        `after_pay(order_id)` once the order is paid. Returns the order id, the messages the user
        retried after and the generating page's titles seen."""
        self.find("定制宠物", timeout=30)
        self.type_into("宠物名字", name)
        chip = self.press(category)
        wait_until(lambda: chip.getState().contains(self.atspi.STATE_CHECKED), message=f"the {category} chip selected")
        self.press("点击上传照片", "push button")
        self.choose_file(photo, "选择宠物照片")
        self.find("移除照片", timeout=30)  # the photo's tile
        self.shot("wizard-form")
        self.press("提交定制申请")
        card = self.find(version + "，", exact=False)  # a checkable card
        self.press_node(card)
        self.shot("wizard-version")
        if before_create:
            before_create()

        errors = []
        for _ in range(20):
            self.press("创建宠物", "push button", timeout=60)
            time.sleep(0.5)  # the press lands; a new failure replaces the last one's text

            def outcome():
                if self.exists("扫码支付", exact=False):
                    return "qr"
                failure = [text for text in self.texts() if text.startswith("提交失败：")]
                return failure and self.exists("创建宠物", "push button") and failure[0]
            result = wait_until(outcome, 90, "the payment code or a failure under 创建宠物")
            if result == "qr":
                break
            errors.append(result)
            if on_error:
                on_error(result)
        else:
            raise JourneyFailure(f"no order after 20 tries: {errors[-3:]}")
        self.shot("qr")
        order_id = self.find("爱宠档案 · ID ", exact=False).name.split("ID ", 1)[1].strip()
        self.pay(order_id)
        if after_pay:
            after_pay(order_id)

        titles = []
        deadline = time.monotonic() + timeout
        while not self.exists("生成完成！"):
            check(time.monotonic() < deadline, f"not done after {timeout} s; titles seen: {titles}")
            shown = self.texts()
            title = next((text for text in shown if text in self.CREATION_STAGES), None)
            if title and title not in titles:
                if not titles:
                    self.shot("generating")
                titles.append(title)
            failure = next((text for text in shown if text in self.GENERATION_ERRORS), None)
            if failure and self.exists("重试", "push button"):
                errors.append(failure)
                if on_error:
                    on_error(failure)
                self.press("重试", "push button")
                time.sleep(0.5)
            check(not any(text in shown for text in ("重新创建", "重新选择版本", "返回我的宠物")),
                  f"the order failed: {shown}")
            time.sleep(0.3)
        self.shot("done")
        return order_id, errors, titles

    def open_wizard(self, timeout=60):
        """From "我的": "新增宠物" (or "创建宠物" while the list is empty) opens the wizard; a list that
        failed to load is loaded again with its "重试" first."""
        deadline = time.monotonic() + timeout
        while not self.exists("定制宠物"):
            check(time.monotonic() < deadline, f"no way into the wizard from {self.texts()}")
            for name in ("新增宠物", "创建宠物", "重试"):
                if self.exists(name, "push button"):
                    self.press(name, "push button")
                    time.sleep(0.5)
                    break

    def choose_file(self, path, title, timeout=DEFAULT_TIMEOUT):
        """In the app's file dialog called `title` (Qt's own, on a bare X server): types the file's
        full path into its file-name field and presses its open button."""
        def dialog():
            app = self.app_node()
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.name == title:
                    return window
            return None
        window = wait_until(dialog, timeout, f"the file dialog {title!r}")
        fields = wait_until(lambda: [node for node in self.nodes(root=window) if node.getRoleName() == "text"],
                            timeout, "the dialog's text fields")
        named = [node for node in fields if "name" in (node.name or "").lower() or "文件名" in (node.name or "")]
        check(named or len(fields) == 1, f"no file-name field among {[node.name for node in fields]}")
        (named or fields)[0].queryEditableText().setTextContents(os.path.abspath(path))
        buttons = [node for node in self.nodes(root=window) if node.getRoleName() == "push button"
                   and (node.name or "").replace("&", "").startswith(("Open", "打开"))]
        check(buttons, "the dialog has no open button")
        wait_until(lambda: buttons[0].getState().contains(self.atspi.STATE_ENABLED), timeout,
                   "the open button to be enabled")
        self.press_node(buttons[0])
        wait_until(lambda: not dialog(), timeout, "the file dialog to close")

    def stop_devcloud(self, kill=False):
        """Stops devcloud: a clean stop, or with `kill` a crash (SIGKILL, its files left behind)."""
        process = self.devcloud_process
        if process is not None and process.poll() is None:
            _signal(process, signal.SIGKILL if kill else signal.SIGTERM)
            process.wait(timeout=30)
        self.devcloud_process = None

    def restart_devcloud(self, extra=()):
        """devcloud (stopped first when it runs) on the same data folder and port, so the app's address
        still holds, with options `extra`."""
        port = self.devcloud_url.rsplit(":", 1)[1]
        self.stop_devcloud()
        for name in ("admin.url", "admin.secret"):  # left behind by a killed run
            path = os.path.join(self.devcloud_data, name)
            if os.path.exists(path):
                os.remove(path)
        self.start_devcloud(extra=("--port", port, *extra))

    def devcloud_admin(self, path, body=None):
        """Calls one of devcloud's admin endpoints (e.g. "faults") with this run's secret; its answer."""
        import json
        import urllib.request
        with open(os.path.join(self.devcloud_data, "admin.secret")) as source:
            secret = source.read().strip()
        request = urllib.request.Request(f"{self.devcloud_url}/admin/{path}", data=json.dumps(body or {}).encode(),
                                         headers={"X-Admin-Secret": secret, "Content-Type": "application/json"})
        with self.http(request) as answer:
            return json.load(answer)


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
