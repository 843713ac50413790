#!/usr/bin/python3
"""The web page's conversion times in headless Chromium, beside the dotwright command's.

web.py PAGE DOTWRIGHT WORKDIR RUNS

For each picture the page converts it RUNS times (the converter alone, then the whole
redraw: conversion, preview and text) and reports the median and the time that 9 runs in 10 stay within, from
the performance.now() timings the page takes; hyperfine then times the command on the
same picture with the same options, the command line the page itself shows.
"""
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PAGE, DOTWRIGHT, WORK, RUNS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
os.makedirs(WORK, exist_ok=True)


def picture(width, height):
    """Greys, a disc and stripes: a threshold and dithering have work everywhere."""
    im = Image.new('RGB', (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            d = ((x - width / 2) ** 2 + (y - height / 2) ** 2) ** 0.5
            v = (x * 255 // max(1, width - 1)) if d > min(width, height) / 3 else (y * 7 + x * 3) % 256
            px[x, y] = (v, (v + 40 * ((x // 8) % 2)) % 256, 255 - v)
    return im


def browser():
    o = webdriver.ChromeOptions()
    o.binary_location = '/usr/bin/chromium'
    for f in ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
              '--no-first-run', '--disable-sync', '--user-data-dir=' + tempfile.mkdtemp(dir=WORK),
              '--window-size=1280,1100'] + (['--no-sandbox'] if os.geteuid() == 0 else []):
        o.add_argument(f)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)


def tenth(runs):
    return sorted(runs)[max(0, int(len(runs) * 0.9) - 1)]


CASES = [
    ('128 x 64 BMP', 'pic128x64.bmp', (128, 64), ''),
    ('296 x 128 BMP', 'pic296x128.bmp', (296, 128), ''),
    ('2048 x 2048 PNG, fit 128 x 64', 'pic2048.png', (2048, 2048), 'fit=128x64'),
]

d = browser()
rows = []
try:
    for label, name, size, fragment in CASES:
        path = os.path.join(WORK, name)
        picture(*size).save(path)
        d.get('about:blank')
        d.get('file://' + PAGE + ('#' + fragment if fragment else ''))
        d.execute_async_script('const done = arguments[0]; window.dotwrightPage.ready.then(() => done(1));')
        d.find_element(By.ID, 'files').send_keys(path)
        WebDriverWait(d, 60).until(lambda d: d.execute_script(
            'const r = window.dotwrightPage.result; return r !== null && r.ok;'))
        command = d.execute_script('return window.dotwrightPage.command')
        m = d.execute_script('return window.dotwrightPage.measure(arguments[0])', RUNS)
        words = shlex.split(command)
        out = os.path.join(WORK, 'hyperfine.json')
        subprocess.run(['hyperfine', '-N', '--warmup', '5', '--runs', str(RUNS), '--export-json', out,
                        shlex.join([DOTWRIGHT] + words[1:])], cwd=WORK, check=True, capture_output=True)
        with open(out) as f:
            cmd = [t * 1000 for t in json.load(f)['results'][0]['times']]
        rows.append((label, command, m, cmd))
finally:
    d.quit()

print('| Picture | page: conversion, median (9 runs in 10 within) | page: redraw with preview and text | '
      "browser's decoding, once | `dotwright` command, whole run |")
print('|---|---|---|---|---|')
for label, command, m, cmd in rows:
    decode = '%.1f ms' % m['decode'][0] if m['decode'][0] else '(its own reader)'
    print('| %s | %.2f ms (%.2f) | %.2f ms (%.2f) | %s | %.2f ms (%.2f) |' % (
        label, statistics.median(m['convert']), tenth(m['convert']), statistics.median(m['redraw']),
        tenth(m['redraw']), decode, statistics.median(cmd), tenth(cmd)))
print()
for label, command, m, cmd in rows:
    print('- %s: `%s`' % (label, command))
