"""Creating pets while the cloud misbehaves, two pets one after the other in one session:

1. Flaky calls (an HTML 500): the first sign-in call fails, the sign-in page shows it and the user
   presses "继续" again. Then devcloud fails 30 % of the order calls (pet/kh/order/: create, pay,
   status; dice seeded so the run repeats): a failed create or pay shows "提交失败：…" under the
   button and the user presses "创建宠物" again (an order made before the failure is reused);
   failed status polls are retried by the app itself, with back-off. The pet reaches the done page
   and, released, is the stored pet.
2. Expiring download addresses: with that pet on the desktop, every signed download address
   answers 403 as expired. The generating page fetches fresh addresses once by itself, then shows
   "接爱宠回桌面时遇到问题，请重试"; meanwhile the first pet and its stats are still the stored ones
   and no half-downloaded clip is left. The cloud recovers, "重试" downloads the clips, and the
   second pet, released, replaces the first.
(The cloud killed during generation and slow calls are in create_outage.)
"""

import glob
import os
import subprocess
import time

from journey import TITLE, Journey, check, wait_until

FIRST = "团团"
SECOND = "圆圆"
SIGN_IN_FAILURE = "HTTP 500"  # what the sign-in page says for the injected failure


def sign_up_retrying(j, account, password):
    """Like Journey.sign_up, pressing "继续" again while the page reports a failure."""
    j.press("我的")
    j.press("登录 / 注册")
    j.type_into("账号", account)
    j.type_into("密码", password)
    failures = []
    for _ in range(10):
        j.press("继续")
        time.sleep(0.5)

        def outcome():
            if j.exists("退出登录"):
                return "signed in"
            return j.exists(SIGN_IN_FAILURE) and j.exists("继续") and SIGN_IN_FAILURE
        result = wait_until(outcome, 60, "the account or a failure on the sign-in page")
        if result == "signed in":
            return failures
        failures.append(result)
    raise AssertionError(f"still not signed in after {len(failures)} failures")


def make_photo(j, name, colours):
    photo = os.path.join(j.root, name)
    subprocess.run(["convert", "-size", "256x256", f"gradient:{colours}", photo], check=True, capture_output=True)
    return photo


def check_stored_pet(j, name, order_id):
    pet = j.stored("app_state_pet")
    check(pet and pet.get("name") == name, f"the stored pet is not {name!r}: {pet and pet.get('name')}")
    for key, path in pet["generatedAssetPaths"].items():
        check(order_id in path and os.path.getsize(path) > 0, f"{name}'s {key} clip is missing: {path}")
    ref = j.stored("app_state_selected_pet_ref")
    check(ref and ref.get("orderId") == order_id, f"stored reference {ref} is not order {order_id}")
    return pet


def steps(j):
    # Seed 11 fails the first order call and two status polls in a row (then one in four or so).
    j.restart_devcloud(("--pwhash", "min", "--generation", "3s", "--clip-size", "96",
                        "--fault-next", "1", "--fault-path", "user/pub/login", "--fault-seed", "11"))
    tray = j.start_tray()
    j.start_app()
    main_size = j.geometry(wait_until(lambda: j.windows(TITLE), message="the main window")[0])[2:]

    # 1. Flaky calls: the user presses again wherever the app reports a failure.
    sign_in_failures = sign_up_retrying(j, "journey_faults1", "secret_123")
    check(sign_in_failures == [SIGN_IN_FAILURE], f"sign-in failures: {sign_in_failures}")
    j.devcloud_admin("faults", {"pathPrefix": "pet/kh/order/", "failRate": 0.3})
    j.open_wizard()
    first_order, first_errors, _ = j.create_pet(FIRST, make_photo(j, "first.jpg", "#ffb040-#b02070"))
    check(first_errors, "no order call failed: the faults were not met")
    for message in first_errors:
        check(message.startswith("提交失败：") or message in j.GENERATION_ERRORS, f"not the app's message: {message!r}")
    with open(os.path.join(j.root, "app.log"), encoding="utf-8", errors="replace") as log:
        polls_failed = log.read().count("[PetOrderService] watchOrder error")
    check(polls_failed, "no status poll failed: the faults were not met")
    j.press("放出桌面", "push button")
    j.pet_window(main_size)
    wait_until(lambda: (j.stored("app_state_pet") or {}).get("name") == FIRST, message="the first pet to be stored")
    check_stored_pet(j, FIRST, first_order)
    stats = j.prefs().get("app_state_stats")
    check(stats, "the first pet's stats were not stored")

    # 2. Expiring addresses: the first pet stays stored until the second one is really there.
    j.devcloud_admin("faults/reset")
    j.devcloud_admin("faults", {"expireUrls": True})
    j.open_from_tray(tray, "我的宠物")
    j.open_wizard()
    pets_folder = os.path.join(j.env["XDG_DATA_HOME"], "tamora", "pets")

    def cloud_recovers(message):
        check(message == "接爱宠回桌面时遇到问题，请重试", f"unexpected failure: {message!r}")
        check_stored_pet(j, FIRST, first_order)
        check(j.prefs().get("app_state_stats") == stats, "the first pet's stats changed while the second failed")
        parts = glob.glob(os.path.join(pets_folder, "**", "*.part"), recursive=True)
        check(not parts, f"half-downloaded clips left: {parts}")
        j.devcloud_admin("faults", {"expireUrls": False})
    second_order, second_errors, _ = j.create_pet(SECOND, make_photo(j, "second.png", "#ff7050-#6040a0"),
                                                  category="猫咪", on_error=cloud_recovers)
    check(second_errors == ["接爱宠回桌面时遇到问题，请重试"], f"failures met: {second_errors}")
    j.press("放出桌面", "push button")
    wait_until(lambda: (j.stored("app_state_pet") or {}).get("name") == SECOND, message="the second pet to be stored")
    check_stored_pet(j, SECOND, second_order)
    j.pet_window(main_size)
    print(f"create_faults: {FIRST!r} after {sign_in_failures + first_errors} and {polls_failed} failed polls; "
          f"{SECOND!r} after expired addresses")


Journey("create_faults").run(steps)
