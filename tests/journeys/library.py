"""The library: a new account claims a cat from the plaza (it goes to the desktop) and has a
generated dog made from a photo on the cloud. In "我的" both are listed; the dog is summoned and
plays on the desktop, is fed there, renamed on its detail page, gets a new "待机" take that is
installed into the desktop pet, and summoning it again keeps what the feeding gave it."""

import os
import subprocess
import time

from journey import TITLE, Journey, check, wait_until

ACCOUNT, PASSWORD = "journey_library1", "secret_123"
DOG, RENAMED = "蓝莓", "小蓝莓"


class LibraryJourney(Journey):
    def start_devcloud(self, extra=()):
        # Short generation and regeneration: the journey waits for both.
        super().start_devcloud(("--generation", "1s", "--regeneration", "2s", *extra))


def dog_pixels(path):
    """How many pixels of a picture are of the dog's photo (blue to magenta; the plaza's cats have
    no such fur, the green screen is keyed away)."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return sum(1 for i in range(0, len(raw) - 2, 3) if raw[i + 2] > 150 and raw[i + 1] < 110)


def dog_playing(j, shoot, label, timeout=60):
    """Waits until pictures taken by `shoot(label)` show the dog and move (its clip plays)."""
    def moving():
        first = shoot(label)
        if dog_pixels(first) < 1000:
            return None
        time.sleep(0.5)
        return j.differing_pixels(first, shoot(label + "-later")) > 0 and first
    return wait_until(moving, timeout, f"the dog playing ({label})")


def card(j, name):
    return wait_until(lambda: next((c for c in j.list_items("我的宠物") if c.name == name), None),
                      message=f"the card of {name!r} in the library")


def summon(j, name):
    """Presses the "召唤" button on the card of `name` (the button within that card's bounds)."""
    _, top, _, height = card(j, name).queryComponent().getExtents(0)

    def button():
        for node in j.nodes(root=j.find("我的宠物", "list")):
            if node.getRoleName() == "push button" and node.name == "召唤":
                _, y, _, h = node.queryComponent().getExtents(0)
                if top <= y + h // 2 < top + height:
                    return node
        return None
    j.press_node(wait_until(button, message=f"the summon button of {name!r}"))


def steps(j):
    tray = j.start_tray()
    j.start_app()
    main_window = wait_until(lambda: j.windows(TITLE), message="the main window")[0]
    main_size = j.geometry(main_window)[2:]
    j.sign_up(ACCOUNT, PASSWORD)

    # The dog, made from a photo elsewhere and paid for; the cat, claimed here, goes to the desktop.
    photo = os.path.join(j.root, "photo.png")
    subprocess.run(["convert", "-size", "96x96", "gradient:#2040f0-#e020e0", photo], check=True)
    order = j.create_paid_pet(ACCOUNT, PASSWORD, DOG, photo)
    j.press("宠物广场", "push button")
    j.press("猫猫", "check box")
    wait_until(lambda: all(c.description.startswith("猫猫") for c in j.list_items("宠物广场")),
               message="only cats in the grid")
    cat = j.open_plaza_card(0)
    j.press("免费领取（剩余 1 次）", "push button", timeout=30)

    def pet_shot(label):
        return j.pet_shot(j.pet_window(main_size), label)
    cat_shot = wait_until(lambda: (lambda p: j.colour_count(p) > 50 and p)(pet_shot("cat")), 60,
                          "the cat on the desktop")
    check(dog_pixels(cat_shot) < 50, "the cat looks like the dog")

    # "我的" lists both, the cat as the current pet.
    j.open_from_tray(tray, "我的宠物")
    wait_until(lambda: {c.name for c in j.list_items("我的宠物")} == {cat, DOG}, 30, "the cat and the dog listed")
    check(card(j, cat).description.startswith("当前"), f"the cat is not current: {card(j, cat).description!r}")
    check(not card(j, DOG).description.startswith("当前"), "the dog is current before it was summoned")
    j.shot("library")

    # Summoned, the dog plays on the desktop and is the stored pet.
    summon(j, DOG)
    dog_shot = dog_playing(j, pet_shot, "dog")
    check(j.colour_count(dog_shot) > 50, "the dog is drawn in a handful of colours")
    check(j.differing_pixels(cat_shot, dog_shot) > 1000, "the pet window still shows the cat")
    pet = j.stored("app_state_pet")
    check(pet["id"] == order["petId"] and pet["name"] == DOG, f"stored pet {pet['id']!r} {pet['name']!r}")
    check(j.stored("app_state_selected_pet_ref", {}).get("orderId") == order["orderId"],
          f"stored reference {j.stored('app_state_selected_pet_ref')!r}")
    j.shot("pet-summoned", window="pet")

    # Fed through its panel, the dog's satiety rises and is stored.
    satiety = j.stored("app_state_stats")["satiety"]
    j.hover_pet(j.pet_window(main_size))
    j.press("给宠物喂食", "push button")
    wait_until(lambda: j.stored("app_state_stats")["satiety"] > satiety, message="the fed satiety to be stored")
    j.xdotool("mousemove", 5, 5)

    # Its detail page plays it on the stage.
    j.open_from_tray(tray, "我的宠物")
    j.press_node(card(j, DOG))
    x, y, width, height = j.find("正在预览待机", timeout=30).queryComponent().getExtents(0)
    # The middle of the stage (the loading spinner sits in its corner).
    dog_playing(j, lambda label: j.grab((x + width // 4, y, width // 2, height), label), "stage")
    j.shot("detail")

    # Renamed through the dialog: the page, the stored desktop pet and the cloud have the new name.
    j.press("修改宠物名字", "push button")
    dialog = wait_until(lambda: j.windows("修改宠物名字"), message="the rename dialog")[0]
    j.shot("rename", window=dialog)
    j.type_into("宠物名字", RENAMED)
    j.press("保存", "push button")
    j.find(RENAMED, "label")
    wait_until(lambda: j.stored("app_state_pet")["name"] == RENAMED, message="the desktop pet's new name stored")
    listed = j.cloud_call("pet/kh/pet/list", token=order["token"])["data"]["items"]
    check(any(i["petId"] == order["petId"] and i["pet"]["name"] == RENAMED for i in listed),
          f"the cloud does not have the new name: {[i['pet']['name'] for i in listed]}")

    # "待机" made again: the new take replaces the desktop pet's clip on disk and in the stored pet.
    old_idle = j.stored("app_state_pet")["generatedAssetPaths"]["idle"]
    j.press("重做待机动作，剩余2次", "push button")
    confirm = wait_until(lambda: j.windows("重做“待机”动作？"), message="the confirmation")[0]
    j.find("将使用 1 次额度，提交后还剩 1 次。生成期间仍可预览当前动作。")
    j.shot("regenerate", window=confirm)
    j.press("确认重做", "push button")
    new_idle = wait_until(lambda: (lambda p: p != old_idle and p)(j.stored("app_state_pet")["generatedAssetPaths"]["idle"]),
                          90, "the new take in the stored pet")
    check(os.path.getsize(new_idle) > 0, f"the new take {new_idle} is empty")
    check(os.path.dirname(new_idle) == os.path.dirname(old_idle), f"the new take is elsewhere: {new_idle}")
    j.find("重做待机动作，剩余1次", "push button", timeout=30)

    # Back in the library the new name shows; summoning the dog already on the desktop keeps its stats.
    j.press("返回我的宠物", "push button")
    check(card(j, RENAMED).description.startswith("当前"), "the renamed dog is not current")
    stats, leveling = j.stored("app_state_stats"), j.stored("app_state_leveling")
    summon(j, RENAMED)
    dog_playing(j, pet_shot, "dog-again")
    check(j.stored("app_state_stats") == stats, f"stats {stats} became {j.stored('app_state_stats')}")
    check(j.stored("app_state_leveling") == leveling, f"level {leveling} became {j.stored('app_state_leveling')}")
    pet = j.stored("app_state_pet")
    check(pet["name"] == RENAMED and pet["generatedAssetPaths"]["idle"] == new_idle,
          f"the summoned dog lost its name or take: {pet['name']!r} {pet['generatedAssetPaths']['idle']!r}")
    print(f"library: {cat!r} and {DOG!r}; summoned, fed to {stats['satiety']}, renamed {RENAMED!r}, "
          f"idle {os.path.basename(old_idle)} -> {os.path.basename(new_idle)}")


LibraryJourney("library").run(steps)
