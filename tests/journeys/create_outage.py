"""Creating a pet while the cloud is slow or gone, with a cat claimed from the plaza on the desktop:

- Slow calls: every account call (user/pub/…: sign-in, registration, user count, upload options)
  takes 3 s. While the sign-in call is on its way the app's accessibility tree answers (the busy
  "正在登录" is read), and the sign-in completes.
- The cloud gone at "创建宠物": devcloud stopped, the press shows "提交失败：…"; back on the form the
  name and the photo are still there; with devcloud back the user submits again and goes on.
- The cloud killed during generation (SIGKILL right after paying): the app's status polls fail and
  it keeps polling with back-off; devcloud started again on the same port and data folder finishes
  the pet. Every status poll then takes 3 s: while one is on its way the generating page is read
  through the accessibility tree, and the page reaches done.
While anything fails, the claimed cat and its stats stay the stored pet; released, the new pet
replaces it.
"""

import os
import re
import subprocess

from journey import TITLE, Journey, check, wait_until

NAME = "栗子"
BASE = ("--pwhash", "min", "--generation", "6s", "--clip-size", "96")
SLOW_ACCOUNT_CALLS = ("--fault-latency", "3s", "--fault-path", "user/pub/")
SLOW_POLLS = ("--fault-latency", "3s", "--fault-path", "pet/kh/order/status")


class AppLog:
    """The app's debug log: which cloud calls it has sent and which have been answered."""

    def __init__(self, j):
        self.path = os.path.join(j.root, "app.log")
        self.mark()

    def text(self):
        with open(self.path, encoding="utf-8", errors="replace") as source:
            return source.read()

    def mark(self):
        self.start = len(self.text())

    def since(self):
        return self.text()[self.start:]

    def in_flight(self, action):
        """A call of `action` sent since the mark and not answered yet (answers log its code or status)."""
        log = self.since()
        sent = len(re.findall(r"\[UniCloudClient\] POST \S+/http/router/" + re.escape(action) + r"\n", log))
        answered = len(re.findall(r"\[UniCloudClient\] (code=\S+|HTTP \d+) " + re.escape(action) + r"\n", log))
        failed = len(re.findall(r"\[PetOrderService\] watchOrder error", log)) if action.endswith("status") else 0
        return sent > answered + failed


def read_while_in_flight(j, log, action, read, tries=5):
    """Reads the screen through the accessibility tree while a call of `action` is on its way, and
    checks that the call was still on its way afterwards (else tries the next call)."""
    for _ in range(tries):
        wait_until(lambda: log.in_flight(action), 60, f"a {action} call on its way")
        seen = read()
        if log.in_flight(action):
            return seen
    raise AssertionError(f"never read the screen while {action} was on its way")


def stored_snapshot(j):
    return j.prefs().get("app_state_pet"), j.prefs().get("app_state_stats")


def steps(j):
    j.restart_devcloud(BASE + SLOW_ACCOUNT_CALLS)
    tray = j.start_tray()
    j.start_app()
    main_size = j.geometry(wait_until(lambda: j.windows(TITLE), message="the main window")[0])[2:]
    log = AppLog(j)

    # Slow sign-in: the busy page answers while the call is on its way.
    j.press("我的")
    j.press("登录 / 注册")
    j.type_into("账号", "journey_outage1")
    j.type_into("密码", "secret_123")
    log.mark()
    j.press("继续")
    read_while_in_flight(j, log, "user/pub/login", lambda: j.find("正在登录", timeout=2))
    j.find("退出登录", timeout=60)

    # A cat from the plaza on the desktop: the pet that must survive what follows.
    j.press("宠物广场", "push button")
    j.press("猫猫", "check box")
    wait_until(lambda: j.list_items("宠物广场") and all(card.description.startswith("猫猫")
                                                     for card in j.list_items("宠物广场")),
               message="only cats in the grid")
    j.open_plaza_card(0)
    j.press("免费领取（剩余 1 次）", "push button", timeout=30)
    j.pet_window(main_size)
    cat = wait_until(lambda: (lambda p: p and p.get("category") == "cat" and p)(j.stored("app_state_pet")), 60,
                     "the claimed cat to be stored")
    before = wait_until(lambda: all(stored_snapshot(j)) and stored_snapshot(j), message="the cat and its stats stored")

    def cat_still_stored(when):
        check(stored_snapshot(j) == before, f"the claimed cat or its stats changed {when}")

    photo = os.path.join(j.root, "chestnut.jpg")
    subprocess.run(["convert", "-size", "256x256", "gradient:#ffc060-#904020", photo], check=True, capture_output=True)
    j.open_from_tray(tray, "我的宠物")
    j.open_wizard()

    # The cloud gone at "创建宠物": the failure is shown, the form keeps what the user gave it.
    outage = {"create": False, "killed": False}

    def cloud_gone():
        j.stop_devcloud()
        outage["create"] = True

    def back_to_form(message):
        check(message.startswith("提交失败："), f"not the app's failure: {message!r}")
        check(outage["create"], f"a failure while the cloud was up: {message!r}")
        outage["create"] = False
        cat_still_stored("after a failed order")
        j.press("返回", "push button")
        field = j.find("宠物名字", ("text", "entry"))
        check(field.queryText().getText(0, -1) == NAME, "the pet's name was lost")
        j.find("移除照片")  # the photo's tile
        uploads = os.path.join(j.env["XDG_DATA_HOME"], "tamora", "uploads")
        check(os.path.isdir(uploads) and os.listdir(uploads), "the photo's copy is gone")
        j.press("提交定制申请")
        j.restart_devcloud(BASE + SLOW_ACCOUNT_CALLS)

    # Killed during generation: polls fail, the app keeps polling, devcloud comes back and finishes.
    def killed_while_generating(order_id):
        log.mark()
        j.stop_devcloud(kill=True)
        wait_until(lambda: "[PetOrderService] watchOrder error" in log.since(), 30, "a status poll to fail")
        j.find("爱宠档案 · ID " + order_id)
        check(not j.exists("重试", "push button"), "the generating page gave up on a network failure")
        cat_still_stored("while the cloud was gone")
        log.mark()
        j.restart_devcloud(BASE + SLOW_POLLS)
        seen = read_while_in_flight(j, log, "pet/kh/order/status",
                                    lambda: j.find("爱宠档案 · ID " + order_id, timeout=2).name)
        check(order_id in seen, seen)
        outage["killed"] = True

    order_id, errors, titles = j.create_pet(NAME, photo, category="其他小宠", before_create=cloud_gone,
                                            on_error=back_to_form, after_pay=killed_while_generating)
    check(outage["killed"], "devcloud was not killed during generation")
    check(len(errors) == 1, f"failures met: {errors}")
    cat_still_stored("before the new pet was released")

    j.press("放出桌面", "push button")
    pet = wait_until(lambda: (lambda p: p and p.get("name") == NAME and p)(j.stored("app_state_pet")),
                     message="the new pet to be stored")
    check(pet["category"] == "other" and pet["id"] != cat["id"], f"stored pet: {pet}")
    for key, path in pet["generatedAssetPaths"].items():
        check(order_id in path and os.path.getsize(path) > 0, f"the {key} clip is missing: {path}")
    check((j.stored("app_state_selected_pet_ref") or {}).get("orderId") == order_id, "the new pet is not the chosen one")
    j.pet_window(main_size)
    print(f"create_outage: {NAME!r} (order {order_id}) after {errors} and a killed devcloud; titles {titles}")


Journey("create_outage").run(steps)
