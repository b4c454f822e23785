#!/usr/bin/env python3
"""Lays out the runnable Windows folder: tamora.exe, the Qt plugins it loads, FFmpeg (loaded at
run time), every DLL these import from the Windows prefix or the MinGW runtime (found by reading
their import tables with objdump), and the assets.

    layout.py --exe build-windows/src/tamora.exe --prefix <prefix> --assets assets --out <folder>
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"
# Plugins by folder, as Qt looks for them next to the program.
PLUGINS = {
    "platforms": ["qwindows.dll"],
    "styles": ["qwindowsvistastyle.dll"],
    "imageformats": ["qgif.dll", "qico.dll", "qjpeg.dll", "qwebp.dll"],
    "tls": ["qschannelbackend.dll"],
}
# The clip decoder loads these by name (media/clip_decoder.cpp).
RUNTIME_LOADED = ["avutil-57.dll", "avcodec-59.dll", "avformat-59.dll", "swscale-6.dll"]


def imports(path):
    out = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    gcc_dir = os.path.dirname(subprocess.run(
        ["x86_64-w64-mingw32-g++-posix", "-print-file-name=libstdc++-6.dll"],
        check=True, capture_output=True, text=True).stdout.strip())
    search = [os.path.join(args.prefix, "bin"), gcc_dir, "/usr/x86_64-w64-mingw32/lib"]
    found = {}
    for folder in search:
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if name.lower().endswith(".dll"):
                    found.setdefault(name.lower(), os.path.join(folder, name))

    if os.path.isdir(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    placed = []
    shutil.copy2(args.exe, os.path.join(args.out, "tamora.exe"))
    placed.append(os.path.join(args.out, "tamora.exe"))
    for folder, names in PLUGINS.items():
        os.makedirs(os.path.join(args.out, folder))
        for name in names:
            source = os.path.join(args.prefix, "plugins", folder, name)
            if not os.path.isfile(source):
                sys.exit("layout: missing plugin " + source)
            target = os.path.join(args.out, folder, name)
            shutil.copy2(source, target)
            placed.append(target)
    for name in RUNTIME_LOADED:
        if name.lower() not in found:
            sys.exit("layout: missing " + name)
        target = os.path.join(args.out, name)
        shutil.copy2(found[name.lower()], target)
        placed.append(target)

    # Everything the placed files import that is ours to ship; the rest is Windows' own.
    copied = {os.path.basename(p).lower() for p in placed}
    queue = list(placed)
    system = set()
    while queue:
        for name in imports(queue.pop()):
            key = name.lower()
            if key in copied:
                continue
            if key not in found:
                system.add(key)
                continue
            target = os.path.join(args.out, os.path.basename(found[key]))
            shutil.copy2(found[key], target)
            copied.add(key)
            queue.append(target)
    # Symbols stay in the build; the shipped files go without them.
    for root, _, files in os.walk(args.out):
        for name in files:
            if name.lower().endswith((".dll", ".exe")):
                subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", os.path.join(root, name)], check=True)
    shutil.copytree(args.assets, os.path.join(args.out, "assets"))
    print("layout: %d files from the prefix and MinGW; from Windows: %s"
          % (len(copied), ", ".join(sorted(system))))


if __name__ == "__main__":
    main()
