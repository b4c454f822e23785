"""Sign-out from the tray: a signed-in user opens the tray popup and chooses "退出登录"; the account's
data is cleared, the main window is back at home, and "我的" asks for a sign-in again."""

import json
import os

from journey import TITLE, Journey, check, wait_until


def steps(j):
    tray = j.start_tray()
    j.start_app()
    j.sign_up("journey_user6", "secret_123")

    j.open_from_tray(tray, "退出登录")

    # Back at home as a guest: the plaza tab, and "我的" offers the sign-in again.
    wait_until(lambda: j.windows(TITLE), message="the main window")
    j.find("宠物广场")
    wait_until(lambda: not j.exists("退出登录"), message="the signed-in view to go")
    j.press("我的")
    j.find("登录 / 注册")

    # Nothing of the account stays in the stored state.
    prefs_path = os.path.join(j.env["XDG_DATA_HOME"], "tamora", "preferences.json")
    if os.path.exists(prefs_path):
        with open(prefs_path) as source:
            prefs = json.load(source)
        for key in ("app_state_selected_pet_ref", "app_state_selected_order"):
            check(key not in prefs or prefs[key] in (None, ""), f"{key} kept after sign-out: {prefs.get(key)!r}")
        check(not any("token" in key.lower() for key in prefs), f"a token is stored in the clear: {list(prefs)}")
    # Without a keyring the sign-in was kept in a private file; it goes with the sign-out.
    token_path = os.path.join(j.env["XDG_DATA_HOME"], "tamora", "login_token")
    check(not os.path.exists(token_path), "the login token file is kept after sign-out")


Journey("sign_out").run(steps)
