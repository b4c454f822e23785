"""Creating a pet: a new account opens "我的" → "新增宠物", fills the wizard (a name, the cat chip, a
real cat's photo chosen in the file dialog), takes the standard version, pays the QR code's order with
`devcloud pay`, follows the stages to "生成完成！" and presses "放出桌面". The pet window then plays
the new pet's idle clip keyed from green, and the pet with its downloaded clips is stored."""

import os
import subprocess

from journey import TITLE, Journey, check, wait_until

NAME = "橘子"


def steps(j):
    # A short generation that still shows its stages on the way (one status poll is 3 s).
    j.restart_devcloud(("--pwhash", "min", "--generation", "8s", "--clip-size", "128"))
    # A real photo: the cat Debian's python3-skimage ships (skimage.data.chelsea()), cut out by
    # devcloud (with the model when it is cached) and animated.
    photo = os.path.join(j.root, "chelsea.jpg")
    subprocess.run(["/usr/bin/python3", "-c", "import sys, skimage.data, skimage.io; "
                    "skimage.io.imsave(sys.argv[1], skimage.data.chelsea(), quality=92)", photo],
                   check=True, capture_output=True)

    j.start_app()
    main_window = wait_until(lambda: j.windows(TITLE), message="the main window")[0]
    main_size = j.geometry(main_window)[2:]
    j.sign_up("journey_create1", "secret_123")
    j.open_wizard()
    order_id, errors, titles = j.create_pet(NAME, photo, category="猫咪")
    check(not errors, f"failures on a healthy cloud: {errors}")
    check(any(title in titles for title in j.CREATION_STAGES[1:4]), f"no generation stage was shown: {titles}")
    j.find(NAME)  # the done page's card names the pet

    # Released: the pet window plays the idle clip, the green around the cut-out keyed away.
    j.press("放出桌面", "push button")

    def pet_shot(label):
        return j.pet_shot(j.pet_window(main_size), label)
    shot = wait_until(lambda: (lambda path: j.colour_count(path) > 50 and path)(pet_shot("pet")), 60,
                      "the new pet to show in the pet window")
    r, g, b = j.pixel(shot, 75, 75)
    check(not (g > r + 40 and g > b + 40), f"the middle of the pet is green: {(r, g, b)}")
    check(r > b, f"the middle of the pet is not the cat's warm colour: {(r, g, b)}")
    # The clip loops every 2 s: pictures are taken until one differs (a still pet never does).
    wait_until(lambda: j.differing_pixels(shot, pet_shot("pet-later")) > 0, 15,
               "a later picture of the pet to differ: its idle clip to play", interval=0.3)
    j.shot("pet-new", window="pet")

    # Stored: the new pet with its clips on disk, chosen as the generated pet of this order.
    pet = wait_until(lambda: (lambda p: p and p.get("name") == NAME and p)(j.stored("app_state_pet")),
                     message="the new pet to be stored")
    check(pet["category"] == "cat" and pet["version"] == "standard", f"stored pet: {pet}")
    clips = pet["generatedAssetPaths"]
    check(set(clips) == {"idle", "sleep", "walk_left", "feed", "play", "headpat", "tilt_head", "lick_paw", "beg",
                         "chase_butterfly", "toilet", "peek", "mischief", "eat_icon", "parkour", "runaway", "giant"},
          f"stored clips: {sorted(clips)}")
    pets_folder = os.path.join(j.env["XDG_DATA_HOME"], "tamora", "pets")
    for key, path in clips.items():
        check(path.startswith(pets_folder) and order_id in path, f"{key} stored outside the pet's folder: {path}")
        with open(path, "rb") as clip:
            check(clip.read(12)[4:8] == b"ftyp", f"{key} is not an MP4 clip: {path}")
    ref = j.stored("app_state_selected_pet_ref") or {}
    check(ref.get("orderId") == order_id and ref.get("petId") == pet["id"], f"stored reference: {ref}")
    print(f"create: {NAME!r} ({pet['id']}, order {order_id}) released after {titles}")


Journey("create").run(steps)
