#!/usr/bin/python3
"""The web page in headless Chromium, against the dotwright command.

browser_tests.py PAGE DOTWRIGHT WORKDIR [--screenshot FILE] [TEST...]

For a table of pictures and settings the page's text must be the bytes that the command
line the page shows makes; its preview must show the converted pixels; a JPEG and an
SVG convert; a broken file gives one line; and the page's own link restores every
setting. Pictures are written here with Pillow, which the tests' cross-checks use too.
"""
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PAGE, DOTWRIGHT, WORK = sys.argv[1:4]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREENSHOT = sys.argv[sys.argv.index('--screenshot') + 1] if '--screenshot' in sys.argv else None
os.makedirs(WORK, exist_ok=True)


def browser(*more):
    o = webdriver.ChromeOptions()
    o.binary_location = '/usr/bin/chromium'
    flags = ['--headless', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
             '--no-first-run', '--disable-sync', '--user-data-dir=' + tempfile.mkdtemp(dir=WORK),
             '--window-size=1280,1100'] + list(more)
    if os.geteuid() == 0:
        flags.append('--no-sandbox')
    for f in flags:
        o.add_argument(f)
    o.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)


# ---- pictures

def save(name, image, **kw):
    path = os.path.join(WORK, name)
    image.save(path, **kw)
    return path


def logo():
    """A 24 x 12 picture of greys, colours and sharp edges."""
    im = Image.new('RGB', (24, 12), (255, 255, 255))
    for y in range(12):
        for x in range(24):
            if x < 8:
                im.putpixel((x, y), (x * 32, y * 20, 255 - x * 30))
            elif (x + y) % 3 == 0:
                im.putpixel((x, y), (0, 0, 0))
            elif y > 6:
                im.putpixel((x, y), (200, 30, 30))
    return im


def transparent_png():
    """Fully transparent pixels of every colour (black ones too) and partly transparent ones."""
    im = Image.new('RGBA', (16, 8), (0, 0, 0, 0))
    for y in range(8):
        for x in range(16):
            if x < 4:
                im.putpixel((x, y), (255, 255, 255, 0))
            elif x < 8:
                im.putpixel((x, y), (0, 0, 0, 0))
            elif x < 12:
                im.putpixel((x, y), (10 * y, 90, 200, 255))
            else:
                im.putpixel((x, y), (40, 40, 40, 17 + 30 * y))
    return im


def gif_frames():
    frames = []
    for k in range(3):
        im = Image.new('P', (12, 10), 0)
        im.putpalette([255, 255, 255, 0, 0, 0] + [0] * 762)
        for y in range(10):
            im.putpixel(((k * 4 + y) % 12, y), 1)
        frames.append(im)
    path = os.path.join(WORK, 'spinner.gif')
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=[100, 200, 300], loop=0)
    return path


def png_file(name, width, height, colour_type, depth, samples, chunks=(), interlace=0):
    """A PNG written here: `samples` a row after row of sample values (16-bit ones too),
    filter 0 on every row (interlace 0), and any chunks before the image data."""
    import struct
    import zlib
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = samples[y * width * channels:(y + 1) * width * channels]
        if depth == 16:
            for v in row:
                raw += struct.pack('>H', v)
        elif depth == 8:
            raw += bytes(row)
        else:
            bits = ''.join(format(v, '0%db' % depth) for v in row)
            bits += '0' * (-len(bits) % 8)
            raw += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour_type, 0, 0,
                                                                   interlace))
    for kind, body in chunks:
        data += chunk(kind, body)
    data += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    path = os.path.join(WORK, name)
    with open(path, 'wb') as f:
        f.write(data)
    return path


def grey16():
    """16-bit greys whose low bytes differ from their high ones, so that keeping only the
    high byte (as a browser's decoder does) gives other levels and another threshold."""
    values = [(x * 4100 + y * 977 + (x * y % 7) * 129) % 65536 for y in range(12) for x in range(24)]
    return png_file('grey16.png', 24, 12, 0, 16, values)


def rgba16():
    """16-bit colour and opacity: partly transparent pixels of every depth of alpha."""
    values = []
    for y in range(8):
        for x in range(16):
            values += [(x * 4369 + 200) % 65536, (y * 8191 + 77) % 65536, ((x + y) * 3001) % 65536,
                       65535 if x < 8 else (y * 9000 + x * 301) % 65536]
    return png_file('rgba16.png', 16, 8, 6, 16, values)


def palette_png():
    """Two bits a pixel from a palette with a tRNS chunk."""
    palette = bytes([255, 255, 255, 0, 0, 0, 200, 30, 30, 10, 90, 200])
    values = [(x + 2 * y) % 4 for y in range(9) for x in range(13)]
    return png_file('palette.png', 13, 9, 3, 2, values, chunks=[(b'PLTE', palette), (b'tRNS', bytes([255, 255, 128, 0]))])


PICTURES = {
    'bmp': lambda: save('logo.bmp', logo()),
    'pgm': lambda: save('grey.pgm', logo().convert('L')),
    'ppm': lambda: save('colour.ppm', logo()),
    'gif': gif_frames,
    'png': lambda: save('opaque.png', logo()),
    'png-alpha': lambda: save('alpha.png', transparent_png()),
    'png-grey16': grey16,
    'png-rgba16': rgba16,
    'png-palette': palette_png,
}

# Settings as the page keeps them (its address's words).
SETTINGS = [
    {},
    {'threshold': '90', 'invert': True},
    {'dither': 'atkinson', 'vertical': True, 'bitOrder': 'msb'},
    {'exactBlack': True},
    {'background': 'black', 'rotate': '90', 'flip': 'horizontal', 'format': 'u8g2'},
    {'fit': '128x64', 'format': 'arduino', 'dither': 'floyd-steinberg'},
    {'grey': '4', 'format': 'micropython'},
    {'colour': 'rgb565', 'mask': True, 'format': 'arduino'},
    {'palette': 'white,black,red', 'planes': True, 'format': 'c', 'crlf': True},
    {'palette': 'white,black,#ff8000', 'dither': 'bayer', 'format': 'arduino'},
    {'grey': '2', 'format': 'rust', 'rotate': '180'},
    {'format': 'classic', 'sizePrefix': 'both'},
    {'format': 'xbm', 'pixelsPerByte': '8', 'name': 'icon'},
    {'format': 'raw', 'pixelsPerByte': '4'},
    {'format': 'lvgl', 'lvglAlpha': True, 'prefix': 'ui_'},
    {'frames': True, 'format': 'c'},
    # The ink options and the shaping steps.
    {'threshold': 'auto'},
    {'threshold': 'auto', 'invert': True, 'format': 'u8g2'},
    {'ink': 'alpha'},
    {'ink': 'alpha', 'invert': True, 'vertical': True},
    {'crop': '2,1,10,7', 'gamma': '2.2', 'contrast': '30'},
    {'trim': True, 'brightness': '-40', 'scale': '3'},
    {'resize': '40x0', 'dither': 'floyd-steinberg'},
    {'resize': '10x6', 'vertical': True, 'gamma': '0.5'},
    {'fit': '20x20', 'canvas': '32x24', 'align': 'bottom-right', 'threshold': 'auto'},
    {'canvas': '16x16', 'align': 'top-left', 'grey': '4', 'brightness': '25'},
    {'canvas': '40x20', 'noOrient': True, 'rotate': '90'},
    # The files for flash and file systems, LVGL's compression, the colour forms and the key.
    {'format': 'lvgl-bin', 'compress': 'rle', 'colour': 'rgb565'},
    {'format': 'lvgl', 'compress': 'rle', 'grey': '4'},
    {'format': 'lvgl', 'colour': 'rgb565a8', 'compress': 'rle'},
    {'format': 'lvgl8-bin', 'colour': 'argb8565'},
    {'format': 'raw-header', 'colour': 'rgb565a8', 'byteOrder': 'le'},
    {'format': 'pack', 'packAlign': '16', 'colour': 'rgb444'},
    {'format': 'arduino', 'colour': 'rgb565', 'key': '#FF00FF'},
    {'format': 'c', 'colour': 'al88'},
    {'panel': 'sh1106'},
    {'panel': 'epd-6colour', 'format': 'raw'},
    {'panel': 'st7789-swapped', 'format': 'arduino'},
    {'panel': 'epd-bwr-ssd1680', 'canvas': '40x20'},
]


def fragment(settings):
    from urllib.parse import urlencode
    return urlencode({k: ('1' if v is True else v) for k, v in settings.items()})


def lz4_block(data, size):
    """One LZ4 block decoded: runs of literals, each but the last followed by a match."""
    out, i = bytearray(), 0

    def length(n):
        nonlocal i
        if n == 15:
            while True:
                more = data[i]
                i += 1
                n += more
                if more != 255:
                    break
        return n
    while i < len(data):
        token = data[i]
        i += 1
        n = length(token >> 4)
        out += data[i:i + n]
        i += n
        if i >= len(data):
            break
        offset = data[i] | data[i + 1] << 8
        i += 2
        if offset == 0 or offset > len(out):
            raise AssertionError('an LZ4 match reaches before the data')
        for _ in range(length(token & 15) + 4):
            out.append(out[-offset])
    if len(out) != size:
        raise AssertionError('the LZ4 block decodes to %d bytes, not %d' % (len(out), size))
    return bytes(out)


class Page:
    def __init__(self, driver):
        self.d = driver

    def open(self, settings=None, url=None):
        # A new document: a change of the fragment alone would keep the last one.
        self.d.get('about:blank')
        self.d.get(url or 'file://' + PAGE + ('#' + fragment(settings) if settings else ''))
        self.d.execute_async_script('const done = arguments[0]; window.dotwrightPage.ready.then(() => done(1));')

    def add(self, *paths):
        self.d.find_element(By.ID, 'files').send_keys('\n'.join(paths))
        WebDriverWait(self.d, 20).until(lambda d: d.execute_script(
            'return window.dotwrightPage.pictures.length === arguments[0]', len(paths)))
        self.settle()

    def settle(self):
        # Every picture read, and the last settings converted and shown, with no error.
        self.d.execute_async_script('const done = arguments[0]; window.dotwrightPage.settled().then(() => done(1));')
        errors = self.severe_logs()
        if errors:
            raise AssertionError('the page failed: %r' % errors)

    def settings(self, settings):
        # The page writes the address back in its table's order: compared as a set of words.
        self.d.execute_script('location.hash = arguments[0]; window.dispatchEvent(new HashChangeEvent("hashchange"));',
                              fragment(settings))
        # A setting at its default is left out of the address.
        want = {k: ('1' if v is True else v) for k, v in settings.items()
                if self.js('return defaultOf(OPTIONS.find((r) => r.key === arguments[0]))', k) != v}
        WebDriverWait(self.d, 10).until(lambda d: d.execute_script(
            'return Object.fromEntries(new URLSearchParams(location.hash.slice(1)))') == want)
        self.settle()

    def js(self, code, *args):
        return self.d.execute_script(code, *args)

    def result_bytes(self):
        return bytes(self.js('const r = window.dotwrightPage.result; return r && r.ok ? Array.from(r.text) : null;') or [])

    def message(self):
        return self.d.find_element(By.ID, 'message').text

    def severe_logs(self):
        return [e for e in self.d.get_log('browser') if e['level'] == 'SEVERE']


def run_command(command):
    """Runs the page's command line in the pictures' folder; returns the output file's bytes
    and what the command said on standard error."""
    words = shlex.split(command)
    assert words[0] == 'dotwright'
    out = words[words.index('-o') + 1]
    path = os.path.join(WORK, out)
    if os.path.exists(path):
        os.remove(path)
    done = subprocess.run([DOTWRIGHT] + words[1:], cwd=WORK, capture_output=True)
    if done.returncode != 0:
        raise AssertionError(command + ': ' + done.stderr.decode())
    with open(path, 'rb') as f:
        return f.read(), done.stderr.decode()


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = browser()
        cls.page = Page(cls.driver)
        cls.paths = {k: make() for k, make in PICTURES.items()}

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def test_text_is_the_commands_bytes(self):
        for kind, path in self.paths.items():
            self.page.open()
            self.page.add(path)
            for settings in SETTINGS:
                with self.subTest(picture=kind, settings=settings):
                    self.page.settings(settings)
                    command = self.page.js('return window.dotwrightPage.command')
                    for key, value in settings.items():
                        row = self.page.js('return OPTIONS.find((r) => r.key === arguments[0]).option', key)
                        if not (key == 'pixelsPerByte' and value == '8') and not (key == 'format' and value == 'c'):
                            self.assertIn(row, shlex.split(command))
                    page_bytes = self.page.result_bytes()
                    text, said = run_command(command)
                    self.assertEqual(page_bytes, text, command)
                    # The command's warnings and notes, word for word, each line less "dotwright: ".
                    self.assertEqual(self.page.js('return document.getElementById("message").textContent'),
                                     '\n'.join(line[len('dotwright: '):] for line in said.splitlines()), command)
                    if not self.page.js('return FORMATS[arguments[0]].binary || false', settings.get('format', 'c')):
                        shown = self.page.js('return document.getElementById("text").textContent')
                        self.assertEqual(shown.encode(), page_bytes)
            self.assertEqual(self.page.severe_logs(), [])

    def test_lz4_blocks_decode_to_the_commands_data(self):
        # The page's LZ4 blocks are its own encoder's, the command's liblz4's: the bytes
        # differ, the header, the prefix's method and size and the data they decode to
        # do not.
        for kind in ('bmp', 'png-alpha', 'ppm'):
            for settings in ({'format': 'lvgl-bin', 'compress': 'lz4', 'colour': 'rgb565a8'},
                             {'format': 'lvgl-bin', 'compress': 'lz4', 'grey': '2'}):
                with self.subTest(picture=kind, settings=settings):
                    self.page.open(settings)
                    self.page.add(self.paths[kind])
                    page_bytes = self.page.result_bytes()
                    text, _ = run_command(self.page.js('return window.dotwrightPage.command'))
                    self.assertEqual(page_bytes[:12], text[:12])
                    for made in (page_bytes, text):
                        self.assertEqual(made[12:16], b'\x02\x00\x00\x00')
                        self.assertEqual(int.from_bytes(made[16:20], 'little'), len(made) - 24)
                    self.assertEqual(page_bytes[20:24], text[20:24])
                    size = int.from_bytes(text[20:24], 'little')
                    self.assertEqual(lz4_block(page_bytes[24:], size), lz4_block(text[24:], size))

    def test_cmake_call_makes_the_same_bytes(self):
        # The call the page shows, in a build of its own with this dotwright.
        source = os.path.join(WORK, 'cmake-call')
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, 'main.c'), 'w') as f:
            f.write('int main(void) { return 0; }\n')
        cases = [('png-alpha', {'dither': 'atkinson', 'vertical': True, 'background': 'black', 'name': 'icon'}),
                 ('gif', {'frames': True, 'format': 'arduino', 'rotate': '90', 'prefix': 'ui_'}),
                 ('ppm', {'palette': 'white,black,#ff8000', 'planes': True, 'fit': '12x6', 'crlf': True}),
                 ('png-alpha', {'format': 'lvgl-bin', 'compress': 'rle', 'colour': 'argb8888'}),
                 ('bmp', {'format': 'pack', 'packAlign': '8', 'colour': 'rgb565', 'key': '#ff00ff'})]
        for i, (kind, settings) in enumerate(cases):
            with self.subTest(picture=kind, settings=settings):
                picture = os.path.join(source, os.path.basename(self.paths[kind]))
                with open(self.paths[kind], 'rb') as f, open(picture, 'wb') as g:
                    g.write(f.read())
                self.page.open(settings)
                self.page.add(picture)
                call = self.page.js('return window.dotwrightPage.cmake')
                self.assertTrue(call.startswith('dotwright_add_images(firmware'), call)
                with open(os.path.join(source, 'CMakeLists.txt'), 'w') as f:
                    f.write('cmake_minimum_required(VERSION 3.25)\nproject(call LANGUAGES C)\n'
                            'set(DOTWRIGHT_EXECUTABLE %s)\ninclude(%s)\nadd_executable(firmware main.c)\n%s\n'
                            % (DOTWRIGHT, os.path.join(ROOT, 'cmake', 'DotwrightImages.cmake'), call))
                build = os.path.join(WORK, 'cmake-call-build-%d' % i)
                for step in (['cmake', '-S', source, '-B', build], ['cmake', '--build', build]):
                    done = subprocess.run(step, capture_output=True)
                    self.assertEqual(done.returncode, 0, done.stdout.decode() + done.stderr.decode())
                with open(os.path.join(build, 'dotwright', 'firmware', self.page.js('return window.dotwrightPage.fileName')),
                          'rb') as f:
                    made = f.read()
                if not self.page.js('return FORMATS[arguments[0]].binary || false', settings.get('format', 'c')):
                    self.assertIn(b'] = {', made)
                self.assertEqual(made, self.page.result_bytes(), call)

    def test_preview_shows_the_converted_pixels(self):
        cases = [('bmp', {}), ('png-alpha', {'exactBlack': True}), ('gif', {'rotate': '270', 'vertical': True}),
                 ('ppm', {'dither': 'bayer', 'flip': 'vertical'})]
        for kind, settings in cases:
            with self.subTest(picture=kind, settings=settings):
                self.page.open(dict(settings, zoom='1', look='epaper'))
                self.page.add(self.paths[kind])
                command = self.page.js('return window.dotwrightPage.command')
                words = shlex.split(command)
                o = words.index('-o')
                done = subprocess.run([DOTWRIGHT, '--preview=ascii'] + words[1:o] + ['-o', os.devnull], cwd=WORK,
                                      capture_output=True, check=True)
                # The art follows its title, after any warning of the picture.
                lines = done.stderr.decode().splitlines()
                title = next(i for i, line in enumerate(lines) if line.endswith(' pixels):'))
                art = lines[title + 1:]
                pixels = self.page.js(
                    'const c = document.querySelector("canvas.preview"); const d = c.getContext("2d")'
                    '.getImageData(0, 0, c.width, c.height).data; const rows = [];'
                    'for (let y = 0; y < c.height; ++y) { let r = ""; for (let x = 0; x < c.width; ++x) {'
                    ' const i = 4 * (y * c.width + x); r += d[i] === 32 && d[i + 1] === 32 && d[i + 2] === 32 ? "#" :'
                    ' d[i] === 230 && d[i + 1] === 230 && d[i + 2] === 220 ? "." : "?"; } rows.push(r); } return rows;')
                self.assertEqual(pixels, art)

    def test_browser_decoded_colour_is_as_stored(self):
        # Every opacity, with colours that premultiplying would round or lose: the rows the
        # converter gets from the browser's WebP decoder must be the file's samples.
        im = Image.new('RGBA', (32, 8))
        for i in range(256):
            im.putpixel((i % 32, i // 32), ((i * 7) % 256, 255 - i, (i * 53) % 256, i))
        path = save('stored.webp', im, lossless=True, exact=True)
        self.page.open()
        self.page.add(path)
        self.assertEqual(self.page.message(), '')
        rgba = self.page.js('return Array.from(window.dotwrightPage.pictures[0].decoded.rgba)')
        self.assertEqual(bytes(rgba), im.tobytes())
        # And so the text is the command's, which decodes the same samples with libwebp.
        self.page.settings({'colour': 'rgb888', 'mask': True})
        command = self.page.js('return window.dotwrightPage.command')
        self.assertEqual(self.page.result_bytes(), run_command(command)[0], command)

    def test_png_is_read_by_the_converter(self):
        # A gAMA chunk that colour management would apply, and 16-bit samples that a
        # browser would cut to their high byte: the converter's own reader keeps both as
        # the command does, and the auto threshold is the command's.
        from PIL import PngImagePlugin
        im = Image.new('RGBA', (32, 8))
        for i in range(256):
            im.putpixel((i % 32, i // 32), ((i * 7) % 256, 255 - i, (i * 53) % 256, i))
        info = PngImagePlugin.PngInfo()
        info.add(b'gAMA', (100000).to_bytes(4, 'big'))
        cases = [(save('stored.png', im, pnginfo=info), {'colour': 'rgb888', 'mask': True}),
                 (self.paths['png-grey16'], {'grey': '4'}),
                 (self.paths['png-grey16'], {'threshold': 'auto'}),
                 (self.paths['png-rgba16'], {'ink': 'alpha'})]
        for path, settings in cases:
            with self.subTest(picture=os.path.basename(path), settings=settings):
                self.page.open(settings)
                self.page.add(path)
                self.assertIsNone(self.page.js('return window.dotwrightPage.pictures[0].decoded'))
                command = self.page.js('return window.dotwrightPage.command')
                self.assertEqual(self.page.result_bytes(), run_command(command)[0], command)
                if settings.get('threshold') == 'auto':
                    # The threshold shown beside the slider is the command's too.
                    done = subprocess.run([DOTWRIGHT, '-v', '--threshold', 'auto', path, '-o', os.devnull],
                                          capture_output=True, check=True)
                    chosen = re.search(r'luma below (\d+) \(Otsu', done.stderr.decode()).group(1)
                    self.assertEqual(self.page.js('return document.getElementById("opt-threshold-chosen").textContent'),
                                     'chose ' + chosen)

    def test_grid_and_zoom_are_whole_pixels(self):
        self.page.open({'zoom': '4', 'grid': True, 'look': 'oled-white'})
        self.page.add(self.paths['bmp'])
        # As --preview-png draws it: a line before every pixel and after the last, in the
        # mean of lit and paper.
        w, h, corner, inside, line = self.page.js(
            'const c = document.querySelector("canvas.preview"); const d = c.getContext("2d").getImageData(0, 0, 8, 8).data;'
            'const at = (x, y) => Array.from(d.slice(4 * (8 * y + x), 4 * (8 * y + x) + 3));'
            'return [c.width, c.height, at(0, 0), at(1, 1), at(4, 2)];')
        self.assertEqual((w, h), (24 * 4 + 1, 12 * 4 + 1))
        self.assertEqual(corner, [128, 128, 128])
        self.assertIn(inside, [[255, 255, 255], [0, 0, 0]])
        self.assertEqual(line, [128, 128, 128])

    def test_preview_is_the_commands_preview_png(self):
        cases = [('bmp', {'zoom': '4', 'grid': True, 'look': 'oled-blue'}),
                 ('gif', {'zoom': '3', 'grid': True, 'look': 'lcd', 'canvas': '16x12', 'align': 'right'}),
                 ('png-alpha', {'zoom': '1', 'look': 'epaper-red', 'ink': 'alpha'}),
                 ('ppm', {'zoom': '6', 'look': 'oled-yellow', 'threshold': 'auto', 'scale': '2'})]
        for kind, settings in cases:
            with self.subTest(picture=kind, settings=settings):
                self.page.open(settings)
                self.page.add(self.paths[kind])
                words = shlex.split(self.page.js('return window.dotwrightPage.command'))
                o = words.index('-o')
                png = os.path.join(WORK, 'preview.png')
                view = ['--preview-png', png, '--preview-colours', settings['look'], '--preview-zoom', settings['zoom']]
                subprocess.run([DOTWRIGHT] + words[1:o] + ['-o', os.devnull] + view +
                               (['--preview-grid'] if settings.get('grid') else []), cwd=WORK, capture_output=True,
                               check=True)
                size, rgb = self.page.js(
                    'const c = document.querySelector("canvas.preview"); const d = c.getContext("2d")'
                    '.getImageData(0, 0, c.width, c.height).data;'
                    'return [[c.width, c.height], Array.from(d).filter((v, i) => i % 4 !== 3)];')
                with Image.open(png) as written:
                    self.assertEqual(list(written.size), size)
                    self.assertEqual(bytes(rgb), written.convert('RGB').tobytes())

    def test_colour_forms_preview_as_the_commands_png(self):
        # Every form, each array of it (RGB565A8's alpha too) drawn as --preview-png draws it.
        for colour in self.page.js('return COLOURS'):
            with self.subTest(colour=colour):
                self.page.open({'colour': colour, 'zoom': '2'})
                self.page.add(self.paths['png-alpha'])
                words = shlex.split(self.page.js('return window.dotwrightPage.command'))
                o = words.index('-o')
                png = os.path.join(WORK, 'forms.png')
                subprocess.run([DOTWRIGHT] + words[1:o] + ['-o', os.devnull, '--preview-png', png, '--preview-zoom', '2'],
                               cwd=WORK, capture_output=True, check=True)
                canvases = self.page.js(
                    'return Array.from(document.querySelectorAll("canvas.preview"), (c) => [c.width, c.height,'
                    ' Array.from(c.getContext("2d").getImageData(0, 0, c.width, c.height).data).filter((v, i) => i % 4 !== 3)]);')
                with Image.open(png) as written:
                    rgb = written.convert('RGB')
                    top = 0
                    for w, h, pixels in canvases:
                        # Arrays are stacked a zoomed pixel of grey apart.
                        self.assertEqual(bytes(pixels), rgb.crop((0, top, w, top + h)).tobytes(), colour)
                        top += h + 2
                    self.assertEqual(top - 2, written.size[1], colour)

    def test_panels_are_the_commands(self):
        self.page.open()
        panels, choices = self.page.js(
            'return [window.dotwrightPage.module.panels(),'
            ' Array.from(document.getElementById("opt-panel").options, (o) => o.value)]')
        self.assertEqual(choices, [''] + panels)

    def test_looks_are_the_commands_displays(self):
        self.page.open()
        looks, displays, choices = self.page.js(
            'return [LOOKS, window.dotwrightPage.module.displays(),'
            ' Array.from(document.getElementById("look").options, (o) => o.value)]')
        self.assertEqual(choices, [d['name'] for d in displays])
        self.assertEqual(looks, {d['name']: {'lit': d['lit'], 'paper': d['paper']} for d in displays})

    def test_auto_threshold_shows_the_commands_choice(self):
        for kind in ('bmp', 'ppm', 'png-alpha'):
            with self.subTest(picture=kind):
                self.page.open({'threshold': 'auto'})
                self.page.add(self.paths[kind])
                self.assertTrue(self.page.js('return document.getElementById("opt-threshold-auto").checked'))
                words = shlex.split(self.page.js('return window.dotwrightPage.command'))
                self.assertEqual(words[1:3], ['--threshold', 'auto'])
                done = subprocess.run([DOTWRIGHT, '-v'] + words[1:words.index('-o')] + ['-o', os.devnull], cwd=WORK,
                                      capture_output=True, check=True)
                said = re.search(r'luma below (\d+) \(Otsu', done.stderr.decode())
                self.assertIsNotNone(said, done.stderr.decode())
                self.assertEqual(self.page.js('return document.getElementById("opt-threshold-chosen").textContent'),
                                 'chose ' + said.group(1))
                # Moving the slider gives a threshold of its own.
                self.page.js('const s = document.getElementById("opt-threshold"); s.value = "100";'
                             's.dispatchEvent(new Event("input"));')
                self.assertEqual(shlex.split(self.page.js('return window.dotwrightPage.command'))[1:3],
                                 ['--threshold', '100'])
                self.assertEqual(self.page.js('return document.getElementById("opt-threshold-chosen").textContent'), '')

    def test_cmake_call_names_what_it_cannot_say(self):
        self.page.open({'threshold': 'auto', 'trim': True})
        self.page.add(self.paths['bmp'])
        self.assertEqual(self.page.js('return window.dotwrightPage.cmake'),
                         '# dotwright_add_images() has no keyword for --threshold auto, --trim; run the command above')

    def test_jpeg_and_svg_convert(self):
        # Whole 8 x 8 blocks of one colour come through JPEG exactly enough for a threshold.
        im = Image.new('RGB', (16, 8), (255, 255, 255))
        for y in range(8):
            for x in range(8):
                im.putpixel((x, y), (0, 0, 0))
        jpeg = save('halves.jpg', im, quality=95)
        self.page.open({'zoom': '1', 'look': 'epaper'})
        self.page.add(jpeg)
        self.assertEqual(self.page.message(), '')
        self.assertEqual(self.page.js('return window.dotwrightPage.result.pictures[0].width'), 16)
        # 16 x 8: each row the black half's byte, then the white half's.
        self.assertIn(b'0xFF, 0x00, 0xFF, 0x00,', self.page.result_bytes())

        svg = os.path.join(WORK, 'bar.svg')
        with open(svg, 'w') as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">'
                    '<rect width="40" height="20" fill="white"/><rect x="20" width="20" height="20" fill="black"/></svg>')
        self.page.open({'zoom': '1', 'look': 'epaper'})
        self.page.add(svg)
        self.assertEqual(self.page.message(), '')
        size = self.page.js('const p = window.dotwrightPage.result.pictures[0]; return [p.width, p.height]')
        self.assertEqual(size, [40, 20])
        self.assertIn(b'0x00, 0x00, 0x0F, 0xFF, 0xFF,', self.page.result_bytes())
        # At the fit size it is drawn, not scaled afterwards.
        self.page.settings({'fit': '20x10'})
        WebDriverWait(self.driver, 10).until(lambda d: self.page.js(
            'const r = window.dotwrightPage.result; return r && r.ok && r.pictures[0].width === 20'))
        self.assertEqual(self.page.js('return window.dotwrightPage.pictures[0].decoded.width'), 20)
        self.assertEqual(self.page.severe_logs(), [])

    def test_jpeg_turned_as_exif_says_unless_no_orient(self):
        im = Image.new('RGB', (16, 8), (255, 255, 255))
        for y in range(8):
            for x in range(8):
                im.putpixel((x, y), (0, 0, 0))
        exif = Image.Exif()
        exif[0x0112] = 6  # turned a quarter clockwise to be seen
        jpeg = save('turned.jpg', im, quality=95, exif=exif)
        for settings, size in (({}, [8, 16]), ({'noOrient': True}, [16, 8])):
            with self.subTest(settings=settings):
                self.page.open(settings)
                self.page.add(jpeg)
                WebDriverWait(self.driver, 10).until(lambda d: self.page.js(
                    'const r = window.dotwrightPage.result; return r && r.ok'))
                self.assertEqual(self.page.js('const p = window.dotwrightPage.result.pictures[0]; return [p.width, p.height]'),
                                 size)
                words = shlex.split(self.page.js('return window.dotwrightPage.command'))
                done = subprocess.run([DOTWRIGHT, '-v'] + words[1:words.index('-o')] + ['-o', os.devnull], cwd=WORK,
                                      capture_output=True, check=True)
                self.assertIn('%d x %d pixels' % tuple(size), done.stderr.decode())
        # Changing the setting decodes the picture again.
        self.page.settings({})
        WebDriverWait(self.driver, 10).until(lambda d: self.page.js(
            'const r = window.dotwrightPage.result; return r && r.ok && r.pictures[0].width === 8'))

    def test_a_broken_file_is_the_commands_line(self):
        with open(self.paths['bmp'], 'rb') as f:
            cut = f.read()[:70]
        with open(self.paths['gif'], 'rb') as f:
            gif = f.read()[:40]
        with open(self.paths['png'], 'rb') as f:
            png = f.read()
        idat = png.index(b'IDAT')
        length = int.from_bytes(png[idat - 4:idat], 'big')
        crc = idat + 4 + length
        bad_crc = png[:crc] + bytes([png[crc] ^ 0xff]) + png[crc + 1:]
        im = Image.new('RGB', (64, 48), (255, 255, 255))
        for y in range(48):
            for x in range(64):
                im.putpixel((x, y), ((x * 4) % 256, (y * 5) % 256, (x * y) % 256))
        with open(save('whole.jpg', im, quality=90), 'rb') as f:
            jpeg = f.read()
        scan = jpeg.index(b'\xff\xda')
        cases = {'cut.bmp': cut, 'cut.gif': gif, 'notes.txt': b'not a picture at all',
                 'broken.png': b'\x89PNG\r\n\x1a\n' + b'\x00' * 40, 'crc.png': bad_crc, 'cut.png': png[:idat + 20],
                 'cut.jpg': jpeg[:scan + (len(jpeg) - scan) // 2], 'head.jpg': jpeg[:scan - 30]}
        for name, data in cases.items():
            with self.subTest(name=name):
                path = os.path.join(WORK, name)
                with open(path, 'wb') as f:
                    f.write(data)
                self.page.open()
                self.page.add(path)
                done = subprocess.run([DOTWRIGHT, name, '-o', os.devnull], cwd=WORK, capture_output=True)
                self.assertEqual(done.returncode, 1)
                said = done.stderr.decode()
                self.assertEqual(len(said.splitlines()), 1, said)
                self.assertEqual(self.page.message(), said.strip()[len('dotwright: '):])
                self.assertEqual(self.page.js('return document.getElementById("text").textContent'), '')
                self.assertEqual(self.page.severe_logs(), [])

    def test_names_are_the_files_and_a_pasted_picture_is_saved(self):
        # A file keeps its name, image.png too, so that the command line reads it and names
        # the arrays as the page does.
        chosen = save('image.png', logo())
        self.page.open()
        self.page.add(chosen)
        command = self.page.js('return window.dotwrightPage.command')
        self.assertEqual(shlex.split(command), ['dotwright', 'image.png', '-o', 'image.c'])
        self.assertIn(b'const unsigned char image[', self.page.result_bytes())
        self.assertEqual(self.page.result_bytes(), run_command(command)[0])
        # A pasted picture has no file: the page names it, and offers it to save as that.
        with open(self.paths['png'], 'rb') as f:
            data = f.read()
        self.page.open()
        self.page.js("""
            const dt = new DataTransfer();
            dt.items.add(new File([new Uint8Array(arguments[0])], 'image.png', { type: 'image/png' }));
            document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt }));""", list(data))
        WebDriverWait(self.driver, 10).until(lambda d: self.page.js('return window.dotwrightPage.pictures.length') == 1)
        self.page.settle()
        command = self.page.js('return window.dotwrightPage.command')
        self.assertEqual(shlex.split(command), ['dotwright', 'pasted1.png', '-o', 'pasted1.c'])
        save_link = self.page.js('const a = document.querySelector("#picture-list a"); return [a.download, a.textContent]')
        self.assertEqual(save_link, ['pasted1.png', 'Save as pasted1.png'])
        saved = self.driver.execute_async_script('const done = arguments[0]; fetch(document.querySelector("#picture-list a").href)'
                             '.then((r) => r.arrayBuffer()).then((b) => done(Array.from(new Uint8Array(b))));')
        with open(os.path.join(WORK, 'pasted1.png'), 'wb') as f:
            f.write(bytes(saved))
        self.assertEqual(bytes(saved), data)
        self.assertEqual(self.page.result_bytes(), run_command(command)[0])

    def test_svg_command_line_rasterises_first(self):
        import shutil
        svg = os.path.join(WORK, 'bars.svg')
        with open(svg, 'w') as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">'
                    '<rect width="40" height="20" fill="white"/><rect x="20" width="20" height="20" fill="black"/>'
                    '<rect x="4" y="4" width="8" height="4" fill="#808080"/></svg>')
        for settings, step in (({}, 'rsvg-convert -w 40 -h 20 bars.svg -o bars.png'),
                               ({'fit': '20x10', 'grey': '2'}, 'rsvg-convert -w 20 -h 10 bars.svg -o bars.png')):
            with self.subTest(settings=settings):
                self.page.open(settings)
                self.page.add(svg)
                command = self.page.js('return window.dotwrightPage.command')
                self.assertTrue(command.startswith(step + ' && dotwright '), command)
                self.assertIn(' bars.png -o bars.c', command)
                self.assertTrue(self.page.js('return window.dotwrightPage.cmake').startswith(
                    '# with bars.png written by the first step of the command above\ndotwright_add_images(firmware\n'
                    '  IMAGES bars.png\n'))
                if not shutil.which('rsvg-convert'):
                    self.skipTest('rsvg-convert (librsvg2-bin) is not installed: the command line is not run')
                # Edges on whole pixels: both rasterisers give the same pixels.
                if os.path.exists(os.path.join(WORK, 'bars.c')):
                    os.remove(os.path.join(WORK, 'bars.c'))
                done = subprocess.run(['bash', '-c', command.replace(' && dotwright ', ' && ' + shlex.quote(DOTWRIGHT) + ' ')],
                                      cwd=WORK, capture_output=True)
                self.assertEqual(done.returncode, 0, done.stderr.decode())
                with open(os.path.join(WORK, 'bars.c'), 'rb') as f:
                    self.assertEqual(self.page.result_bytes(), f.read())

    def test_large_picture_is_capped_and_converted_off_the_main_thread(self):
        big = os.path.join(WORK, 'large.png')
        if not os.path.exists(big):
            im = Image.effect_mandelbrot((4000, 3000), (-2, -1.2, 1, 1.2), 60).convert('RGB')
            im.save(big, compress_level=1)
        self.page.open({'zoom': '8', 'grid': True})
        self.page.add(big)
        command = self.page.js('return window.dotwrightPage.command')
        text, said = run_command(command)
        self.assertEqual(self.page.message(), said.strip()[len('dotwright: '):])
        # The canvas is kept within 2048 pixels a side, and says how it is shown.
        size = self.page.js('const c = document.querySelector("canvas.preview"); return [c.width, c.height]')
        self.assertEqual(size, [2000, 1500])
        self.assertIn('large: 4000 × 3000 pixels, 1500000 bytes; shown 1:2, to keep the preview within 2048 pixels',
                      self.page.js('return document.querySelector("figcaption").textContent'))
        # The text is shown in part; the whole of it is the command's, for Copy and Download.
        shown = self.page.js('return document.getElementById("text").textContent')
        self.assertLessEqual(len(shown), 100000)
        whole = self.page.result_bytes()
        self.assertTrue(whole.startswith(shown.encode()))
        self.assertEqual(self.page.js('return document.getElementById("text-part").textContent'),
                         'The first %d of %d bytes are shown: Copy and Download take them all.' % (len(shown), len(whole)))
        self.assertEqual(whole, text)
        # A slider step returns at once: the conversion runs in the worker, and the page
        # says so until its result is shown.
        busy = self.page.js('const s = document.getElementById("opt-threshold"); s.value = "90";'
                            's.dispatchEvent(new Event("input"));'
                            'return [conversion.running !== null, document.getElementById("summary").textContent];')
        self.assertEqual(busy, [True, 'Converting…'])
        self.page.settle()
        self.assertEqual(self.page.result_bytes(), run_command(self.page.js('return window.dotwrightPage.command'))[0])
        self.assertEqual(self.page.severe_logs(), [])

    def test_refused_settings_grey_rows_and_show_no_failing_call(self):
        # --mask with --format lvgl is refused by the command's rules: the row is greyed,
        # its control disabled, and the command line and the call leave it out.
        self.page.open({'format': 'lvgl', 'grey': '4', 'mask': True})
        self.page.add(self.paths['bmp'])
        self.assertEqual(self.page.js('const f = document.getElementById("field-mask");'
                                      'return [f.classList.contains("off"), document.getElementById("opt-mask").disabled]'),
                         [True, True])
        command = self.page.js('return window.dotwrightPage.command')
        self.assertNotIn('--mask', command)
        self.assertEqual(self.page.result_bytes(), run_command(command)[0])
        self.assertNotIn('MASK', self.page.js('return window.dotwrightPage.cmake'))
        # With --format c the row applies again.
        self.page.settings({'format': 'c', 'grey': '4', 'mask': True})
        self.assertEqual(self.page.js('return document.getElementById("opt-mask").disabled'), False)
        self.assertIn('  MASK', self.page.js('return window.dotwrightPage.cmake'))
        # A value the command refuses: the page says the command's line, and the CMake box
        # shows no call that would fail at build time.
        self.page.settings({'crop': '1,2'})
        done = subprocess.run([DOTWRIGHT] + shlex.split(self.page.js('return window.dotwrightPage.command'))[1:],
                              cwd=WORK, capture_output=True)
        self.assertEqual(done.returncode, 2)
        line = done.stderr.decode().strip()[len('dotwright: '):]
        self.assertEqual(self.page.message(), line)
        self.assertEqual(self.page.js('return window.dotwrightPage.cmake'),
                         '# dotwright_add_images() refuses these settings as the command does: ' + line)

    def test_each_format_takes_what_the_command_and_the_cmake_function_take(self):
        # The page asks the command's table of formats: for every format it offers, a row
        # is greyed exactly where the command refuses that option with the format, and the
        # CMake box gives a call exactly where dotwright_add_images() takes the format.
        self.page.open()
        self.page.add(self.paths['bmp'])
        picture = os.path.basename(self.paths['bmp'])
        formats = self.page.js('return Array.from(document.getElementById("opt-format").options, (o) => o.value)')
        self.assertEqual(formats[0], 'c')
        probes = {'table': ['--table', 'all'], 'lvglAlpha': ['--lvgl-alpha'], 'compress': ['--compress', 'rle'],
                  'packAlign': ['--pack-align', '4'], 'sizePrefix': ['--size-prefix', 'le'], 'crlf': ['--crlf']}
        source = os.path.join(WORK, 'cmake-formats')
        os.makedirs(source, exist_ok=True)
        with open(os.path.join(source, 'CMakeLists.txt'), 'w') as f:
            f.write('cmake_minimum_required(VERSION 3.25)\nproject(formats LANGUAGES NONE)\ninclude(%s)\n'
                    'add_library(firmware OBJECT)\ndotwright_add_images(firmware IMAGES %s FORMAT ${FORMAT})\n'
                    % (os.path.join(ROOT, 'cmake', 'DotwrightImages.cmake'), self.paths['bmp']))
        for fmt in formats:
            self.page.settings({'format': fmt})
            for key, words in probes.items():
                with self.subTest(format=fmt, row=key):
                    greyed = self.page.js('return document.getElementById("field-" + arguments[0]).classList.contains("off")',
                                          key)
                    done = subprocess.run([DOTWRIGHT, '-f', fmt] + words + [picture, '-o', 'formats.out'], cwd=WORK,
                                          capture_output=True)
                    self.assertEqual(greyed, done.returncode != 0, done.stderr.decode())
            with self.subTest(format=fmt, box='cmake'):
                done = subprocess.run(['cmake', '-S', source, '-B', os.path.join(WORK, 'cmake-formats-build'),
                                       '-DFORMAT=' + fmt], capture_output=True)
                refused = ('FORMAT %s: expected' % fmt) in done.stderr.decode()
                call = self.page.js('return window.dotwrightPage.cmake')
                self.assertEqual(call.startswith('dotwright_add_images('), not refused, call)
                if refused:
                    said = done.stderr.decode().split(': expected ')[1].split('\n')[0].replace(' or ', ' and ')
                    self.assertEqual(call, '# dotwright_add_images() writes the formats %s; run the command above for %s'
                                     % (said, fmt))

    def test_keyboard_focus_and_tab_stops(self):
        from selenium.webdriver.common.keys import Keys
        self.page.open({'format': 'xbm'})
        self.page.add(self.paths['bmp'], self.paths['ppm'])
        # The native file control and its "No file chosen" are hidden; the page says what it holds.
        self.assertEqual(self.page.js('return [document.getElementById("files").offsetParent,'
                                      ' document.getElementById("files-chosen").textContent]'), [None, '2 pictures'])
        # No frame slider for pictures of one frame.
        self.assertIsNone(self.page.js('return document.getElementById("frame-row").offsetParent'))
        # Enter on the button of the drop zone opens the file chooser.
        self.page.js('window.chooserOpened = 0; const f = document.getElementById("files");'
                     'f.click = () => { window.chooserOpened += 1; };')
        self.driver.find_element(By.ID, 'choose').send_keys(Keys.ENTER)
        self.assertEqual(self.page.js('return window.chooserOpened'), 1)
        # Every tab stop, in order: none in a greyed row.
        stops = self.page.js("""
            const all = Array.from(document.querySelectorAll('button, input, select, a[href], [tabindex]'));
            return all.filter((e) => !e.disabled && e.tabIndex >= 0 && e.offsetParent !== null)
              .map((e) => [e.id, e.closest('.field') ? e.closest('.field').classList.contains('off') : false]);""")
        self.assertTrue(stops)
        self.assertEqual([s for s in stops if s[1]], [])
        greyed = self.page.js('return Array.from(document.querySelectorAll(".field.off")).map((f) => f.id)')
        self.assertIn('field-vertical', greyed)  # XBM's rows run along bytes
        # Remove: focus goes to the picture that took the removed one's place, then to the
        # button that adds pictures.
        self.driver.find_element(By.CSS_SELECTOR, '#picture-list button').send_keys(Keys.ENTER)
        self.page.settle()
        self.assertEqual(self.page.js('return [document.activeElement.getAttribute("aria-label"),'
                                      ' window.dotwrightPage.pictures.length]'), ['Remove colour.ppm', 1])
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.page.settle()
        self.assertEqual(self.page.js('return document.activeElement.id'), 'choose')

    def test_narrow_screen_keeps_the_preview_in_sight(self):
        from selenium.webdriver.common.keys import Keys
        self.driver.set_window_size(360, 800)
        try:
            self.page.open({'fit': '128x64'})
            self.page.add(self.paths['bmp'])
            for key in ('threshold', 'contrast'):
                with self.subTest(slider=key):
                    slider = self.driver.find_element(By.ID, 'opt-' + key)
                    self.page.js('arguments[0].scrollIntoView({ block: "end" });', slider)
                    slider.send_keys(Keys.ARROW_RIGHT)
                    self.page.settle()
                    seen = self.page.js("""
                        const box = (e) => e.getBoundingClientRect();
                        const c = box(document.querySelector('canvas.preview')), s = box(arguments[0]);
                        return [c.top >= 0 && c.bottom <= innerHeight, s.top >= 0 && s.bottom <= innerHeight + 0.5,
                                document.documentElement.scrollWidth <= innerWidth, c.top, c.bottom, s.top, s.bottom];""", slider)
                    self.assertEqual(seen[:3], [True, True, True], seen)
        finally:
            self.driver.set_window_size(1280, 1100)

    def test_every_frame_of_a_gif_is_previewed(self):
        frames = []
        for k in range(200):
            im = Image.new('P', (10, 6), 0)
            im.putpalette([255, 255, 255, 0, 0, 0] + [0] * 762)
            for b in range(8):
                if k >> b & 1:
                    im.putpixel((b, 2), 1)
            im.putpixel((9, k % 6), 1)
            frames.append(im)
        path = os.path.join(WORK, 'counter.gif')
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=40, loop=0, optimize=False, disposal=1)
        self.page.open({'frames': True, 'zoom': '1', 'look': 'epaper'})
        self.page.add(path)
        words = shlex.split(self.page.js('return window.dotwrightPage.command'))
        png = os.path.join(WORK, 'frames.png')
        subprocess.run([DOTWRIGHT] + words[1:words.index('-o')] + ['-o', os.devnull, '--preview-png', png,
                        '--preview-colours', 'epaper', '--preview-zoom', '1'], cwd=WORK, capture_output=True, check=True)
        with Image.open(png) as written:
            stacked = written.convert('RGB')
        self.assertEqual(self.page.js('return [document.getElementById("frame-row").hidden,'
                                      ' document.getElementById("frame").max]'), [False, '200'])
        for frame in (1, 2, 137, 200):
            with self.subTest(frame=frame):
                self.page.js('const f = document.getElementById("frame"); f.value = String(arguments[0]);'
                             'f.dispatchEvent(new Event("input"));', frame)
                self.page.settle()
                rgb = self.page.js('const c = document.querySelector("canvas.preview"); return Array.from('
                                   'c.getContext("2d").getImageData(0, 0, c.width, c.height).data).filter((v, i) => i % 4 !== 3)')
                # --preview-png stacks the frames a pixel of grey apart.
                top = (frame - 1) * 7
                self.assertEqual(bytes(rgb), stacked.crop((0, top, 10, top + 6)).tobytes())
                self.assertIn('(200 frames; frame %d shown)' % frame,
                              self.page.js('return document.querySelector("figcaption").textContent'))

    def test_outside_suites_are_the_commands(self):
        # Every picture of the readers' outside suites that the project keeps (the folders
        # DOTWRIGHT_PAGE_CORPORA names, as .ci/run sets it), through the page's converter:
        # the command's bytes, or its line.
        folders = [f for f in os.environ.get('DOTWRIGHT_PAGE_CORPORA', '').split(os.pathsep) if f]
        if not folders:
            self.skipTest('DOTWRIGHT_PAGE_CORPORA names no folder of outside suites')
        files = sorted(os.path.join(root, name) for folder in folders for root, _, names in os.walk(folder)
                       for name in names if os.path.splitext(name)[1].lower() in
                       ('.bmp', '.png', '.gif', '.pbm', '.pgm', '.ppm', '.pnm'))
        self.assertTrue(files, folders)
        self.page.open()
        self.driver.set_script_timeout(300)
        differences = []
        import base64
        import hashlib
        for start in range(0, len(files), 40):
            batch = files[start:start + 40]
            blobs = []
            for path in batch:
                with open(path, 'rb') as f:
                    blobs.append(base64.b64encode(f.read()).decode())
            page = self.driver.execute_async_script("""
                const names = arguments[0], blobs = arguments[1], done = arguments[2];
                (async () => {
                  const out = [];
                  for (let i = 0; i < names.length; ++i) {
                    try {
                      const bytes = Uint8Array.from(atob(blobs[i]), (c) => c.charCodeAt(0));
                      await ask({ op: 'pictures', list: [{ name: names[i], bytes }] });
                      const r = (await ask({ op: 'convert', words: ['-o', 'suite.c'], view: VIEW, frame: 0 })).result;
                      // The text's SHA-256: some are hundreds of megabytes.
                      const sum = r.ok ? Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', r.text)),
                        (b) => b.toString(16).padStart(2, '0')).join('') : '';
                      out.push(r.ok ? [1, sum, r.warnings.join('\\n')] : [0, r.message, '']);
                    } catch (e) {
                      out.push([0, 'the page failed: ' + e.message, '']);
                    }
                  }
                  done(out);
                })();""", [os.path.basename(p) for p in batch], blobs)
            # The command beside a copy of the picture, writing suite.c, so that its lines
            # name the files as the page's do.
            beside = os.path.join(WORK, 'suite')
            os.makedirs(beside, exist_ok=True)
            for path, (ok, got, warned) in zip(batch, page):
                copy = os.path.join(beside, os.path.basename(path))
                shutil.copyfile(path, copy)
                out = os.path.join(beside, 'suite.c')
                if os.path.exists(out):
                    os.remove(out)
                done = subprocess.run([DOTWRIGHT, os.path.basename(path), '-o', 'suite.c'], cwd=beside,
                                      capture_output=True)
                os.remove(copy)
                said = '\n'.join(line[len('dotwright: '):] for line in done.stderr.decode().splitlines())
                if done.returncode == 0:
                    with open(out, 'rb') as f:
                        want = f.read()
                    same = ok and got == hashlib.sha256(want).hexdigest() and warned == said
                else:
                    same = not ok and got == said
                if not same:
                    differences.append((path, said, got if not ok else warned))
        self.assertEqual(differences[:5], [], '%d of %d differ' % (len(differences), len(files)))
        print('outside suites: %d pictures, the command\'s bytes or line for each' % len(files), file=sys.stderr)

    def test_without_webgl_a_2d_canvas_reads_jpeg_and_webp(self):
        driver = browser('--disable-webgl', '--disable-3d-apis')
        try:
            page = Page(driver)
            page.open()
            self.assertIsNone(page.js('return document.createElement("canvas").getContext("webgl")'))
            opaque = logo()
            see_through = transparent_png()
            halves = Image.new('RGB', (16, 8), (255, 255, 255))
            for y in range(8):
                for x in range(8):
                    halves.putpixel((x, y), (0, 0, 0))
            cases = [(save('opaque.webp', opaque, lossless=True), {'colour': 'rgb888'}, True,
                      ' (WebP, decoded by the browser through a 2D canvas, as it gives the page no WebGL)'),
                     (save('alpha.webp', see_through, lossless=True, exact=True), {'ink': 'alpha'}, True,
                      ' (WebP, decoded by the browser through a 2D canvas, as it gives the page no WebGL: the colour of '
                      'partly transparent pixels is rounded, that of transparent ones lost)'),
                     (self.paths['png-rgba16'], {'colour': 'rgb565', 'mask': True}, True, ''),
                     (save('halves-2d.jpg', halves, quality=95), {}, False,
                      ' (JPEG, decoded by the browser through a 2D canvas, as it gives the page no WebGL)')]
            for path, settings, exact, how in cases:
                with self.subTest(picture=os.path.basename(path)):
                    page.open(settings)
                    page.add(path)
                    self.assertEqual(page.message(), '')
                    self.assertEqual(page.js('return document.querySelector("#picture-list li").firstChild.textContent'),
                                     os.path.basename(path) + how)
                    if exact:
                        command = page.js('return window.dotwrightPage.command')
                        self.assertEqual(page.result_bytes(), run_command(command)[0], command)
                    else:
                        self.assertIn(b'0xFF, 0x00, 0xFF, 0x00,', page.result_bytes())
        finally:
            driver.quit()

    def test_refused_settings_give_the_commands_message(self):
        self.page.open({'grey': '4', 'exactBlack': True, 'palette': 'white,black'})
        self.page.add(self.paths['bmp'])
        done = subprocess.run([DOTWRIGHT] + shlex.split(self.page.js('return window.dotwrightPage.command'))[1:],
                              cwd=WORK, capture_output=True)
        self.assertEqual(done.returncode, 2)
        self.assertEqual('dotwright: ' + self.page.message(), done.stderr.decode().strip())

    def test_link_restores_every_setting(self):
        self.page.open()
        self.page.add(self.paths['png'])
        # Every row to a value other than its default, through the controls.
        self.page.js('''
            for (const row of OPTIONS) {
              const input = document.getElementById('opt-' + row.key);
              if (row.kind === 'flag') input.checked = true;
              else if (row.kind === 'choice') input.value = row.choices.find((c) => c !== row.value);
              else if (row.kind === 'range') input.value = '77';
              else if (row.kind === 'size') input.value = '72x40';
              else input.value = row.key === 'palette' ? 'white,black,red' : 'pic';
              input.dispatchEvent(new Event(row.kind === 'flag' || row.kind === 'choice' ? 'change' : 'input'));
            }
            document.getElementById('zoom').value = '8';
            document.getElementById('look').value = 'epaper-red';
            document.getElementById('grid').checked = true;
            document.getElementById('zoom').dispatchEvent(new Event('change'));''')
        before = self.page.js('return [settings(), viewSettings()]')
        link = self.driver.current_url
        self.page.open(url=link)
        self.assertEqual(self.page.js('return [settings(), viewSettings()]'), before)
        self.page.add(self.paths['png'])
        rows = self.page.js('return OPTIONS.length')
        self.assertEqual(len(before[0]), rows)

    def test_decoded_rows_must_fill_their_size(self):
        self.page.open()
        # Sizes whose product would wrap a 32-bit size_t, or that disagree with the bytes.
        held = self.page.js('''
            const m = window.dotwrightPage.module; const at = m._malloc(64); const out = [];
            for (const [size, w, h] of [[64, 4, 4], [64, 4, 3], [64, 0, 16], [64, -4, -4], [0, 65536, 65536],
                                        [64, 1073741825, 4]])
              out.push(m.addPixels(at, size, w, h, 'x.png', 'PNG'));
            m._free(at); m.clear(); return out;''')
        self.assertEqual(held, [True, False, False, False, False, False])

    def test_keyboard_and_narrow_screen(self):
        # A 128 x 64 fit at zoom 4 makes the preview wider than the screen.
        self.page.open({'fit': '128x64'})
        self.page.add(self.paths['bmp'])
        labelled = self.page.js(
            'return Array.from(document.querySelectorAll("input, select")).filter((e) => e.type !== "file")'
            '.every((e) => e.labels.length > 0 || e.getAttribute("aria-label"))')
        self.assertTrue(labelled)
        # The threshold slider takes the arrow keys.
        slider = self.driver.find_element(By.ID, 'opt-threshold')
        slider.click()
        before = self.page.js('return window.dotwrightPage.command')
        from selenium.webdriver.common.keys import Keys
        slider.send_keys(Keys.ARROW_RIGHT)
        self.assertNotEqual(self.page.js('return window.dotwrightPage.command'), before)
        self.driver.set_window_size(360, 800)
        self.assertEqual(self.page.js('return window.innerWidth'), 360)
        # The 512 px preview scrolls in its own box; the page itself is no wider than the screen.
        self.assertGreater(self.page.js('return document.getElementById("previews").scrollWidth'), 360)
        wide = self.page.js('return document.documentElement.scrollWidth')
        self.assertLessEqual(wide, self.page.js('return window.innerWidth'))
        self.driver.set_window_size(1280, 1100)

    def test_page_is_small_and_one_file(self):
        import gzip
        with open(PAGE, 'rb') as f:
            html = f.read()
        self.assertLessEqual(len(gzip.compress(html, 9)), 400 * 1024)
        # Nothing loaded from elsewhere: the script and the module are inside.
        self.assertNotIn(b'<script src', html)
        self.assertNotIn(b'<link ', html)

    def test_screenshot(self):
        self.page.open({'fit': '128x64', 'dither': 'atkinson', 'zoom': '3', 'grid': True, 'look': 'oled-blue',
                        'format': 'u8g2'})
        big = Image.new('RGB', (256, 128), (255, 255, 255))
        for y in range(128):
            for x in range(256):
                r = ((x - 128) ** 2 + (y - 64) ** 2) ** 0.5
                if r < 60:
                    big.putpixel((x, y), (int(r * 4), int(r * 3), 255 - int(r * 2)))
                elif (x // 16 + y // 16) % 2 == 0:
                    big.putpixel((x, y), (30, 30, 30))
        self.page.add(save('badge.png', big))
        self.assertEqual(self.page.message(), '')
        path = SCREENSHOT or os.path.join(WORK, 'screenshot.png')
        png = self.driver.get_screenshot_as_png()
        Image.open(io.BytesIO(png)).save(path, optimize=True)


if __name__ == "__main__":
    # Words after the three paths (and --screenshot FILE) name tests to run alone.
    rest = [a for i, a in enumerate(sys.argv[4:], 4) if a != '--screenshot' and sys.argv[i - 1] != '--screenshot']
    unittest.main(argv=sys.argv[:1] + rest, verbosity=2)
