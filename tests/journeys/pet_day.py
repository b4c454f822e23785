"""The pet's day: a pet with local clips on the desktop; hovering opens its panel, feeding raises
satiety, the wheel zooms it by 10 %, the right-click menu opens inside the window and its size row
works; left alone it walks to the edge of the display; a restart keeps stats, level and position."""

import json
import os
import re
import time

from journey import TITLE, Journey, check, wait_until

ASSETS = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "assets", "pets"))


def store_pet(j):
    folder = os.path.join(j.env["XDG_DATA_HOME"], "tamora")
    os.makedirs(folder, exist_ok=True)
    clips = {"idle": "standard/idle.gif", "feed": "standard/feed.gif", "walk_left": "common/walk_left.gif"}
    pet = {"id": "journey-pet", "name": "团子", "category": "cat", "age": "", "personality": "", "version": "standard",
           "acquiredAt": 0, "avatarPath": None, "uploadedImagePaths": [],
           "generatedAssetPaths": {key: os.path.join(ASSETS, path) for key, path in clips.items()}}
    with open(os.path.join(folder, "preferences.json"), "w") as out:
        json.dump({"app_state_pet": json.dumps(pet), "app_state_pet_scale_percent": 100}, out)
    return os.path.join(folder, "preferences.json")


def stored(path):
    with open(path) as source:
        return json.load(source)


def pet_window(j):
    return wait_until(lambda: j.windows(TITLE), message="the pet window")[0]


def percent(j, label, timeout=20):
    node = j.find(label, exact=False, timeout=timeout)
    match = re.search(r"(\d+)%", node.name)
    check(match, f"no percentage in {node.name!r}")
    return int(match.group(1))


def steps(j):
    prefs = store_pet(j)
    j.start_app()
    window = pet_window(j)
    x0, y0, width0, height0 = wait_until(lambda: j.geometry(window)[2] > 0 and j.geometry(window),
                                         message="the pet window's size")

    # Hovering opens the panel; feeding raises satiety.
    j.hover_pet(window)
    j.find("给宠物喂食", "push button")
    satiety = percent(j, "饱食度")
    j.press("给宠物喂食")

    # Feeding closes the panel while the pet plays its feed clip: read the satiety while the panel
    # is still open, or hover the pet again (as often as needed) until it opens.
    def fed_satiety():
        if not j.exists("饱食度", exact=False):
            j.xdotool("mousemove", 5, 5)
            time.sleep(0.6)
            j.hover_pet(window)
            if not j.exists("饱食度", exact=False):
                return False
        # The panel may be closing right now (the feed closes it): look briefly, then hover again.
        value = percent(j, "饱食度", timeout=1)
        return value > satiety and value

    fed = wait_until(fed_satiety, 60, message="satiety to rise")
    wait_until(lambda: json.loads(stored(prefs).get("app_state_stats", "{}")).get("satiety", 0) >= fed,
               message="the fed satiety to be stored")

    # The wheel over the pet zooms it in by 10 %.
    j.hover_pet(window)
    j.xdotool("click", "4")
    wait_until(lambda: stored(prefs).get("app_state_pet_scale_percent") == 110, message="the scale to be stored as 110 %")
    # The pet (150 px at 100 %) grows by 15 px; the window grows with it, keeping its bottom edge.
    _, y1, width1, height1 = wait_until(lambda: j.geometry(window)[3] == height0 + 15 and j.geometry(window),
                                        message="the window to grow with the pet")
    check(y1 + height1 == y0 + height0, "the pet's feet moved when it grew")

    # The right-click menu opens inside the pet window; its size row takes the pet back to 100 %.
    j.xdotool("mousemove", 5, 5)
    time.sleep(0.6)
    j.hover_pet(window)
    j.xdotool("click", "3")
    row = j.find("宠物大小", "push button")
    wx, wy, ww, wh = j.geometry(window)
    rx, ry, rw, rh = row.queryComponent().getExtents(0)  # screen coordinates
    check(wx <= rx and wy <= ry and rx + rw <= wx + ww and ry + rh <= wy + wh,
          f"menu row {(rx, ry, rw, rh)} outside the window {(wx, wy, ww, wh)}")
    j.screenshot("menu")
    j.press("宠物大小")
    j.set_value("宠物大小", 20)  # the slider counts steps of 5 %
    wait_until(lambda: stored(prefs).get("app_state_pet_scale_percent") == 100, message="the size row to set 100 %")

    # A restart keeps stats, level and position; left alone, the pet walks to the display's edge.
    j.xdotool("key", "Escape")  # closes the menu; the window shrinks back around the pet
    before = stored(prefs)
    xb, yb, _, _ = wait_until(lambda: j.geometry(window)[3] == height0 and j.geometry(window), message="the 100 % window")
    j.stop_app()
    j.xdotool("mousemove", 5, 5)
    j.start_app({"TAMORA_TEST_IDLE_WALK_MS": "1500"})
    window = pet_window(j)
    x2, y2, width2, _ = wait_until(lambda: j.geometry(window)[2] > 0 and j.geometry(window), message="the window")
    check((x2, y2) == (xb, yb), f"position after restart {(x2, y2)} != before {(xb, yb)}")
    check(json.loads(stored(prefs)["app_state_stats"])["satiety"] == fed, "satiety changed across the restart")
    check(stored(prefs).get("app_state_leveling") == before.get("app_state_leveling"), "level changed across the restart")
    walked = wait_until(lambda: j.geometry(window)[0] < x2 - 300 and j.geometry(window), 30, "the pet to walk left")
    # The walk ends with the window at the display's left edge (it stays on the display) and
    # saves that place, which is where the window really is.
    wait_until(lambda: int(stored(prefs)["window_bounds_left"]) == 0, 40,
               "the walk to end at the left edge and be stored")
    edge = j.geometry(window)
    check(edge[0] == 0, f"stored 0, window at {edge}")
    print(f"pet day: fed {satiety}% -> {fed}%, zoom {width0}x{height0} -> {width1}x{height1}, walked {x2} -> {edge[0]}")


Journey("pet_day").run(steps)
