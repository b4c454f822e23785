#!/usr/bin/env python3
"""The packaged Windows program on Qt's Windows platform, under Wine on an X display (Xvfb with a
plain blue desktop and an X tray, trayer), against the Linux devcloud on loopback:

1. pet mode (a stored pet whose idle clip is an MP4, so FFmpeg's DLLs load): the pet is drawn
   and the desktop shows through the rest of its window; a click on a transparent pixel reaches
   the X window below (xev), a click on the pet does not; the tray icon sits in the X tray;
2. home mode: "我的" → "登录 / 注册" → an account and a password → "继续" registers and signs in at
   devcloud, and the app is back home;
3. the installer, silent: the program, a Start menu entry and an uninstaller (Apps & features);
   the uninstaller removes them again.

    tests/windows/smoke.py --app build-windows/dist/Tamora/tamora.exe --devcloud build-test/devcloud/devcloud
        [--setup build-windows/Tamora-<v>-windows-x64-setup.exe] [--shots docs/screens]
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
DESKTOP = (30, 100, 200)  # the X root's colour
TITLE = "Tamora赛博陪伴"


def fail(message):
    raise SystemExit("smoke: FAILED: " + message)


def wait_until(what, timeout, message):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = what()
        if value:
            return value
        time.sleep(0.25)
    fail(message)


class Desktop:
    def __init__(self, work):
        self.work = work
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.env.pop("QT_QPA_PLATFORM", None)
        self.run(["xsetroot", "-solid", "#%02x%02x%02x" % DESKTOP])
        self.tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120",
                                      "--heighttype", "pixel", "--height", "32", "--tint", "0xffffff", "--transparent", "false"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.others = []

    def run(self, command, **kw):
        return subprocess.run(command, env=self.env, check=True, capture_output=True, text=True, **kw).stdout

    def windows(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return [int(w) for w in found]

    def geometry(self, window):
        out = self.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, path, crop=None):
        command = ["import", "-window", "root"]
        if crop:
            command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1]), "+repage"]
        self.run(command + [path])
        return path

    def pixels(self, box):
        """The RGB pixels of box (x, y, w, h) of the screen, row by row."""
        path = self.screenshot(os.path.join(self.work, "box.png"), box)
        raw = subprocess.run(["convert", path, "rgb:-"], capture_output=True, check=True).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]

    def click(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.3)
        self.run(["xdotool", "click", "1"])
        time.sleep(0.3)

    def stop(self):
        for p in self.others + [self.tray, self.xvfb]:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()


def is_desktop(pixel):
    return all(abs(a - b) <= 6 for a, b in zip(pixel, DESKTOP))


class Wine:
    def __init__(self, desktop, prefix):
        self.desktop = desktop
        self.env = dict(desktop.env, TAMORA_WINEPREFIX=prefix)
        subprocess.run([WINE_RUN, "--init"], env=self.env, check=True)
        self.prefix = prefix
        user = [u for u in os.listdir(os.path.join(prefix, "drive_c", "users")) if u != "Public"][0]
        self.home = os.path.join(prefix, "drive_c", "users", user)
        self.data = os.path.join(self.home, "AppData", "Roaming", "tamora")

    def start(self, program, log, env=None):
        out = open(log, "w")
        return subprocess.Popen([WINE_RUN, program], env=dict(self.env, **(env or {})), stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)

    def stop_all(self):
        env = dict(self.env, WINEPREFIX=self.prefix)
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env, capture_output=True)
        # Until the server is gone: a program started meanwhile would hang on the dying one.
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=env, capture_output=True, timeout=60)


def start_devcloud(binary, work):
    data = os.path.join(work, "devcloud")
    log = open(os.path.join(work, "devcloud.log"), "w+")
    process = subprocess.Popen([binary, "--data", data, "--port", "0", "--pwhash", "min"], stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    def ready():
        log.seek(0)
        m = re.search(r"devcloud ready: (http://127\.0\.0\.1:\d+/http/router)", log.read())
        return m and m.group(1)
    url = wait_until(ready, 30, "devcloud did not start")
    return process, url, log


def store_pet(wine, pet):
    """The preference file of a program whose desktop pet is `pet` at 100 %."""
    os.makedirs(wine.data, exist_ok=True)
    with open(os.path.join(wine.data, "preferences.json"), "w") as f:
        json.dump({"app_state_pet": json.dumps(pet, ensure_ascii=False), "app_state_pet_scale_percent": 100}, f)


def green_clip(path):
    """A short green-screen clip with a pink block: the pet's idle clip, decoded by FFmpeg's DLLs."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=0x00ff00:s=240x240:d=2:r=25", "-vf",
                    "drawbox=x=60:y=50:w=120:h=150:color=0xff7eb3@1:t=fill",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)


def pet_mode(desktop, wine, app, cloud_url, work, shots):
    clip = os.path.join(work, "idle.mp4")
    green_clip(clip)
    os.makedirs(wine.data, exist_ok=True)
    pet = {"id": "smoke-pet", "name": "团子", "category": "cat", "age": "", "personality": "",
           "version": "standard", "acquiredAt": 0, "avatarPath": None, "uploadedImagePaths": [],
           "generatedAssetPaths": {"idle": "Z:" + clip.replace("/", "\\")}}
    store_pet(wine, pet)
    log = os.path.join(work, "pet.log")
    wine.start(app, log, {"TAMORA_CLOUD_URL": cloud_url})
    window = wait_until(lambda: desktop.windows(TITLE), 60, "no pet window (log: %s)" % open(log).read()[-2000:])[0]
    x, y, w, h = desktop.geometry(window)
    print("smoke: pet window %dx%d at %d,%d" % (w, h, x, y))
    # Wine's desktop process clears the root window when it starts: paint it again.
    desktop.run(["xsetroot", "-solid", "#%02x%02x%02x" % DESKTOP])

    # The pet is drawn at the bottom of its window; the desktop shows through everywhere else.
    def drawn():
        pixels = desktop.pixels((x, y, w, h))
        pet_pixels = [p for p in pixels if not is_desktop(p)]
        return len(pet_pixels) > 2000 and is_desktop(pixels[0]) and is_desktop(pixels[w * (h // 3) + w // 2]) and pixels
    pixels = wait_until(drawn, 30, "the pet is not drawn see-through over the desktop (log: %s)" % open(log).read()[-2000:])
    pink = [p for p in pixels if p[0] > 200 and 90 < p[1] < 160 and p[2] > 140]
    if len(pink) < 1000:
        fail("the MP4 idle clip is not drawn (%d pink pixels)" % len(pink))
    if any(abs(p[1] - 255) < 30 and p[0] < 60 and p[2] < 60 for p in pixels):
        fail("the green screen is not keyed out")

    # A click on a transparent pixel reaches the window below; one on the pet does not. The
    # window below (xev) is mapped first, then the pet starts again on top of it.
    wine.stop_all()
    events = open(os.path.join(work, "xev.log"), "w")
    xev = subprocess.Popen(["xev", "-geometry", "%dx%d+%d+%d" % (w, h, x, y), "-event", "button"], env=desktop.env,
                           stdout=events, stderr=subprocess.DEVNULL)
    desktop.others.append(xev)
    wait_until(lambda: desktop.windows("Event Tester"), 20, "xev did not start")
    store_pet(wine, pet)  # as the first start found it
    wine.start(app, log, {"TAMORA_CLOUD_URL": cloud_url})
    wait_until(lambda: desktop.windows(TITLE) and
               sum(1 for p in desktop.pixels((x, y, w, h)) if p[0] > 200 and 90 < p[1] < 160 and p[2] > 140) > 1000,
               90, "the pet did not come back (see %s)" % log)
    def presses():
        events.flush()
        return open(events.name).read().count("ButtonPress")
    desktop.click(x + 15, y + 15)
    wait_until(lambda: presses() >= 1, 10, "a click on a transparent pixel of the pet window did not reach the window below")
    pink_at = [i for i, p in enumerate(pixels) if p[0] > 200 and 90 < p[1] < 160 and p[2] > 140]
    before = presses()
    desktop.click(x + sum(i % w for i in pink_at) // len(pink_at), y + sum(i // w for i in pink_at) // len(pink_at))
    time.sleep(1)
    if presses() != before:
        fail("a click on the pet went through to the window below")
    print("smoke: see-through, transparent pixels click through, the pet takes its own clicks")

    # The tray icon docks into the X tray.
    def docked():
        for tray in desktop.run(["xdotool", "search", "--class", "trayer"]).split():
            tree = desktop.run(["xwininfo", "-children", "-id", tray])
            if re.search(r"(\d+) child(ren)?", tree) and not re.search(r"\b0 children", tree):
                return True
        return False
    wait_until(docked, 30, "no tray icon in the X tray")
    print("smoke: the tray icon is in the X tray")
    xev.terminate()
    wine.stop_all()


def builtin_pet_shot(desktop, wine, app, cloud_url, work, shots):
    """For docs/screens: a pet of the built-in clips (GIF) on the desktop."""
    pet = {"id": "draft", "name": "团子", "category": "cat", "age": "", "personality": "", "version": "standard",
           "acquiredAt": 0, "avatarPath": None, "uploadedImagePaths": [], "generatedAssetPaths": {}}
    store_pet(wine, pet)
    log = os.path.join(work, "builtin.log")
    wine.start(app, log, {"TAMORA_CLOUD_URL": cloud_url})
    window = wait_until(lambda: desktop.windows(TITLE), 60, "no pet window (log: %s)" % open(log).read()[-2000:])[0]
    desktop.run(["xsetroot", "-solid", "#%02x%02x%02x" % DESKTOP])
    time.sleep(6)
    x, y, w, h = desktop.geometry(window)
    margin = 30
    desktop.screenshot(os.path.join(shots, "windows-pet.png"),
                       (max(0, x - margin), max(0, y + h // 3), w + 2 * margin, h - h // 3 + margin))
    wine.stop_all()


def sign_in(desktop, wine, app, cloud_url, devcloud_log, work, shots):
    shutil.rmtree(wine.data, ignore_errors=True)
    log = os.path.join(work, "home.log")
    wine.start(app, log, {"TAMORA_CLOUD_URL": cloud_url})
    window = wait_until(lambda: desktop.windows(TITLE), 60, "no main window (log: %s)" % open(log).read()[-2000:])[0]
    wait_until(lambda: "[TamoraApp] shell: home" in open(log).read(), 30, "home did not show")
    time.sleep(3)
    x, y, w, h = desktop.geometry(window)
    print("smoke: main window %dx%d at %d,%d" % (w, h, x, y))
    if shots:
        desktop.screenshot(os.path.join(shots, "windows-home.png"), (x, y, w, h))
    # "我的" is the right tab of the bottom bar; its guest view's button is "登录 / 注册".
    desktop.click(x + w * 3 // 4, y + h - 30)
    time.sleep(2)
    desktop.screenshot(os.path.join(work, "mine.png"), (x, y, w, h))
    press = find_button(desktop, (x, y, w, h))
    desktop.click(*press)
    wait_until(lambda: "[TamoraApp] shell: auth" in open(log).read(), 20,
               "the sign-in page did not open (see %s)" % os.path.join(work, "mine.png"))
    time.sleep(2)
    # The sign-in page's fields and button stand where its layout puts them in the 480 × 760 window
    # (account, password, "继续"); a click gives the field the keyboard.
    x, y, w, h = desktop.geometry(window)
    desktop.click(x + w // 2, y + h * 338 // 760)
    desktop.run(["xdotool", "type", "--delay", "60", "winsmoke1"])
    desktop.click(x + w // 2, y + h * 468 // 760)
    desktop.run(["xdotool", "type", "--delay", "60", "secret_123"])
    if shots:
        desktop.screenshot(os.path.join(shots, "windows-sign-in.png"), (x, y, w, h))
    desktop.click(x + w // 2, y + h * 586 // 760)
    def signed_in():
        devcloud_log.seek(0)
        return re.search(r"user/pub/(register|login)\S* 200", devcloud_log.read()) and \
            open(log).read().count("[TamoraApp] shell: home") >= 2
    wait_until(signed_in, 30, "signing in at devcloud did not bring the app home (log: %s)" % open(log).read()[-2000:])
    print("smoke: signed in against devcloud")
    wine.stop_all()


def find_button(desktop, box):
    """The centre of the widest block of the theme's primary colour (#8B4A63) in box: the guest
    view's button."""
    x, y, w, h = box
    pixels = desktop.pixels(box)
    rows = {}
    for i, p in enumerate(pixels):
        if abs(p[0] - 0x8B) < 25 and abs(p[1] - 0x4A) < 25 and abs(p[2] - 0x63) < 25:
            rows.setdefault(i // w, []).append(i % w)
    wide = [r for r, xs in rows.items() if len(xs) > w // 3]
    if not wide:
        fail("no button on the \"我的\" tab")
    middle = wide[len(wide) // 2]
    xs = rows[middle]
    return x + (min(xs) + max(xs)) // 2, y + middle


def installer(wine, setup):
    programs = os.path.join(wine.home, "AppData", "Local", "Programs", "Tamora")
    link = os.path.join(wine.home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                        TITLE + ".lnk")
    subprocess.run([WINE_RUN, setup, "/S"], env=wine.env, check=True, timeout=300)
    wait_until(lambda: os.path.isfile(os.path.join(programs, "tamora.exe")), 60, "the installer did not install")
    for needed in ["uninstall.exe", "Qt6Core.dll", "platforms/qwindows.dll", "avcodec-59.dll", "assets/tray/tray_icon.ico"]:
        if not os.path.exists(os.path.join(programs, needed)):
            fail("the installed folder lacks " + needed)
    if not os.path.isfile(link):
        fail("no Start menu entry")
    entry = subprocess.run([WINE_RUN, "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tamora",
                            "/v", "UninstallString"], env=wine.env, capture_output=True, text=True)
    if entry.returncode != 0 or "uninstall.exe" not in entry.stdout:
        fail("no Apps & features entry: " + entry.stdout + entry.stderr)
    subprocess.run([WINE_RUN, os.path.join(programs, "uninstall.exe"), "/S"], env=wine.env, check=True, timeout=300)
    wait_until(lambda: not os.path.exists(os.path.join(programs, "tamora.exe")) and not os.path.exists(link), 60,
               "the uninstaller left the program or its Start menu entry")
    print("smoke: installed (program, Start menu entry, uninstaller) and uninstalled")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--devcloud", required=True)
    parser.add_argument("--setup")
    parser.add_argument("--shots")
    args = parser.parse_args()
    app = os.path.abspath(args.app)
    work = tempfile.mkdtemp(prefix="tamora-windows-smoke.")
    prefix_root = os.path.dirname(subprocess.run([os.path.join(ROOT, "scripts", "build-windows-deps"), "--print-prefix"],
                                                 capture_output=True, text=True, check=True).stdout.strip())
    desktop = Desktop(work)
    devcloud = wine = None
    try:
        devcloud, url, devcloud_log = start_devcloud(os.path.abspath(args.devcloud), work)
        wine = Wine(desktop, os.path.join(prefix_root, "wine-smoke"))
        wine.stop_all()
        pet_mode(desktop, wine, app, url, work, args.shots)
        if args.shots:
            builtin_pet_shot(desktop, wine, app, url, work, args.shots)
        sign_in(desktop, wine, app, url, devcloud_log, work, args.shots)
        if args.setup:
            installer(wine, os.path.abspath(args.setup))
        print("smoke: 1 passed, 0 failed")
        shutil.rmtree(work, ignore_errors=True)
    except SystemExit:
        print("smoke: logs and pictures kept in " + work)
        raise
    finally:
        if wine:
            wine.stop_all()
        if devcloud:
            devcloud.send_signal(signal.SIGTERM)
        desktop.stop()


if __name__ == "__main__":
    main()
