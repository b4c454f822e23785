"""Claiming from the plaza: a new account on a fresh cloud opens the plaza tab, chooses "猫猫" and a
cat, claims it with the one free claim for cats; the pet window then plays the cat. Back in the
main window through the tray, a second cat shows the cat quota as used up."""

import time

from journey import TITLE, Journey, check, wait_until


def steps(j):
    tray = j.start_tray()
    j.start_app()
    main_window = wait_until(lambda: j.windows(TITLE), message="the main window")[0]
    main_size = j.geometry(main_window)[2:]
    j.sign_up("journey_plaza1", "secret_123")

    j.press("宠物广场", "push button")
    j.press("猫猫", "check box")
    wait_until(lambda: all(card.description.startswith("猫猫") for card in j.list_items("宠物广场")),
               message="only cats in the grid")
    j.shot("plaza", settle=1.5)
    first = j.open_plaza_card(0)
    j.shot("plaza-detail", settle=1.5)
    j.press("免费领取（剩余 1 次）", "push button", timeout=30)

    # The claimed cat goes to the desktop and plays there.
    # (The window is looked up for every picture: it may be made anew while the pet settles in.)
    def cat_shot(label):
        return j.pet_shot(j.pet_window(main_size), label)
    shot = wait_until(lambda: (lambda path: j.colour_count(path) > 50 and path)(cat_shot("pet")), 60,
                      "the cat to show in the pet window")
    colours = j.colour_count(shot)
    time.sleep(0.7)
    later = wait_until(lambda: cat_shot("pet-later"), message="a second picture of the cat")
    check(j.differing_pixels(shot, later) > 0, "the cat stands still: its clip does not play")
    j.shot("pet-claimed", window="pet")

    # The plaza again, through the tray: the cat quota is used up on another cat.
    j.open_from_tray(tray, "宠物广场", shot="tray")
    wait_until(lambda: j.windows(TITLE), message="the main window")
    check(j.find("猫猫", "check box").getState().contains(j.atspi.STATE_CHECKED), "the cat filter was lost")
    second = j.open_plaza_card(1)
    j.find("免费领取额度已用完", "push button", timeout=30)
    j.find("查看已领取宠物", "push button")
    print(f"plaza: claimed {first!r} (shown in {colours} colours); {second!r} shows the cat quota used up")


Journey("plaza").run(steps)
