"""An hour in pet mode: an MP4 pet on a private desktop (Xvfb + openbox + AT-SPI, the journeys'
set-up), fed every minute through the accessibility bridge the way a screen reader would press
"给宠物喂食"; prints the app's RSS every minute and its CPU over the whole run.

    bench/soak.sh [build-dir] [--minutes N]

Clips are made here with ffmpeg: a 450 px, 25 fps green-screen idle clip (4 s) and a feed clip
(2 s); the pet is stored as the app stores it, so no cloud is needed.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "journeys"))
from journey import Journey, check, wait_until  # noqa: E402

MINUTES = int(os.environ.get("TAMORA_SOAK_MINUTES", "60"))
TITLE = "Tamora赛博陪伴"


def make_clip(path, seconds, colour, motion):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", f"color=c=0x00D628:s=450x450:r=25:d={seconds}",
                    "-vf", f"drawbox=x='{motion}':y=150:w=150:h=200:color={colour}:t=fill",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path], check=True)


def store_pet(j):
    clips = os.path.join(j.root, "clips")
    os.makedirs(clips, exist_ok=True)
    idle = os.path.join(clips, "idle.mp4")
    feed = os.path.join(clips, "feed.mp4")
    make_clip(idle, 4, "0xC88C5A", "150+40*sin(2*PI*t/4)")
    make_clip(feed, 2, "0xA0522D", "150+60*sin(2*PI*t)")
    folder = os.path.join(j.env["XDG_DATA_HOME"], "tamora")
    os.makedirs(folder, exist_ok=True)
    pet = {"id": "soak-pet", "name": "团子", "category": "cat", "age": "", "personality": "", "version": "standard",
           "acquiredAt": 0, "avatarPath": None, "uploadedImagePaths": [],
           "generatedAssetPaths": {"idle": idle, "feed": feed}}
    with open(os.path.join(folder, "preferences.json"), "w") as out:
        json.dump({"app_state_pet": json.dumps(pet), "app_state_pet_scale_percent": 100}, out)


def status_mb(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def feed(j, window):
    x, y, width, height = j.geometry(window)
    j.xdotool("mousemove", x + width // 2, y + height - 70)
    time.sleep(0.2)
    j.xdotool("mousemove", x + width // 2 + 4, y + height - 66)
    j.press("给宠物喂食", "push button")
    time.sleep(0.3)
    j.xdotool("mousemove", 5, 5)  # away again: the panel closes, the pet is left alone


def steps(j):
    store_pet(j)
    process = j.start_app()
    pid = process.pid
    window = wait_until(lambda: j.windows(TITLE), message="the pet window")[0]
    wait_until(lambda: j.geometry(window)[2] > 0, message="the pet window's size")
    time.sleep(5)  # start-up and the first decode are not part of the run
    # Nor is the first feed: the first hover builds the panel and the feed clip is decoded once.
    feed(j, window)
    time.sleep(5)
    start_rss = status_mb(pid, "VmRSS")
    start_cpu = cpu_seconds(pid)
    started = time.monotonic()
    print(f"soak: MP4 pet fed every minute for {MINUTES} min; start RSS {start_rss:.1f} MB "
          f"(RssAnon {status_mb(pid, 'RssAnon'):.1f})", flush=True)
    feeds = 0
    for minute in range(1, MINUTES + 1):
        feed(j, window)
        feeds += 1
        last = cpu_seconds(pid)
        time.sleep(max(0.0, started + minute * 60 - time.monotonic()))
        check(process.poll() is None, "the app exited during the soak")
        now = cpu_seconds(pid)
        print(f"  {minute:3d} min: RSS {status_mb(pid, 'VmRSS'):6.1f} MB, RssAnon {status_mb(pid, 'RssAnon'):5.1f} MB, "
              f"CPU {100 * (now - last) / 60:5.2f} % this minute", flush=True)
    elapsed = time.monotonic() - started
    end_rss = status_mb(pid, "VmRSS")
    print(f"soak: {feeds} feeds after the first; RSS {start_rss:.1f} -> {end_rss:.1f} MB (growth {end_rss - start_rss:+.1f} MB); "
          f"CPU {100 * (cpu_seconds(pid) - start_cpu) / elapsed:.2f} % of one core over {elapsed / 60:.0f} min", flush=True)


Journey("soak").run(steps)
