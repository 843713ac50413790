#!/usr/bin/env python3
"""dotwright --exact-black --format classic against DotwrightCMD on picture folders.

usage: compare_classic.py [--runner CMD] DOTWRIGHT DOTWRIGHTCMD FOLDER...

Every .bmp under the folders is converted by both, in both layouts (DotwrightCMD's
vertical layout through a Dotwright.ini beside a copy of it); wherever both succeed
their files must be byte for byte the same, and dotwright must read every non-empty
bitmap that DotwrightCMD reads. Prints the counts; exits 1 on a difference.
"""
import os, shutil, subprocess, sys, tempfile

def main():
    args = sys.argv[1:]
    runner = []
    if args[:1] == ["--runner"]:
        runner = args[1].split()
        args = args[2:]
    if len(args) < 3:
        sys.exit(__doc__)
    command, classic, folders = os.path.abspath(args[0]), os.path.abspath(args[1]), args[2:]
    work = tempfile.mkdtemp(prefix="dotwright-classic-")
    layouts = {}
    for layout in ("horizontal", "vertical"):
        d = os.path.join(work, layout)
        os.mkdir(d)
        shutil.copy2(classic, d)
        if layout == "vertical":
            open(os.path.join(d, "Dotwright.ini"), "w").write("[General]\r\nVertical=1\r\n")
        layouts[layout] = os.path.join(d, os.path.basename(classic))
    pictures = sorted(os.path.join(root, f) for folder in folders for root, _, files in os.walk(folder)
                      for f in files if f.lower().endswith(".bmp"))
    counts = {"both": 0, "same": 0, "classic only": 0, "dotwright only": 0, "neither": 0}
    differences = []
    want, got = os.path.join(work, "want.c"), os.path.join(work, "got.c")
    for picture in pictures:
        for layout, exe in layouts.items():
            for path in (want, got):
                if os.path.exists(path):
                    os.remove(path)
            a = subprocess.run(runner + [exe, picture, want], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            extra = ["--vertical"] if layout == "vertical" else []
            # DotwrightCMD has no limit on its text: neither has dotwright here.
            b = subprocess.run(runner + [command, "--exact-black", "--format", "classic", "--max-output", "1024T", "-o", got] + extra + [picture],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            ok_a, ok_b = a.returncode == 0, b.returncode == 0
            if ok_a and ok_b:
                counts["both"] += 1
                if open(want, "rb").read() == open(got, "rb").read():
                    counts["same"] += 1
                else:
                    differences.append(f"{picture} ({layout})")
            elif ok_a:
                counts["classic only"] += 1
                # dotwright reads every bitmap DotwrightCMD reads, but the empty file,
                # which is no picture to it.
                if os.path.getsize(picture) != 0:
                    differences.append(f"{picture} ({layout}): only DotwrightCMD converts it: {b.stderr.decode('latin-1').strip()}")
            elif ok_b:
                counts["dotwright only"] += 1
            else:
                counts["neither"] += 1
    shutil.rmtree(work, ignore_errors=True)
    for d in differences:
        print("DIFFERENT", d)
    print(f"{len(pictures)} pictures x 2 layouts: both converted {counts['both']}, identical {counts['same']}; "
          f"only DotwrightCMD {counts['classic only']}, only dotwright {counts['dotwright only']}, "
          f"neither {counts['neither']}")
    sys.exit(1 if differences or counts["both"] == 0 else 0)

main()
