"""First start: home with the plaza; "登录 / 注册" from "我的" → a new account → signed in (registered on
first use) → back on "我的" where the sign-in was asked for."""

from journey import Journey, check, wait_until


def steps(j):
    j.start_app()
    window = wait_until(lambda: j.windows("Tamora赛博陪伴"), message="the main window")[0]
    x, y, width, height = j.geometry(window)
    check(width >= 360 and height >= 600, f"main window too small: {width}x{height}")
    j.find("宠物广场")

    j.press("我的")
    j.press("登录 / 注册")
    j.type_into("账号", "journey_user1")
    j.type_into("密码", "secret_123")
    j.press("继续")

    # Back on "我的", signed in: the account's own view replaces the guest one.
    j.find("退出登录", timeout=30)
    check(not j.exists("登录 / 注册"), "the guest view is still shown after signing in")
    check(not j.exists("继续"), "the sign-in page is still shown")
    j.screenshot("signed-in")


Journey("first_start").run(steps)
