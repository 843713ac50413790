// The page: pictures in, the settings as dotwright's options, the converter's text and
// preview out. Every setting is one row of OPTIONS; the command line, the CMake call,
// the address and the converter's words all come from that table.
'use strict';

// The formats: the file name's ending, and whether dotwright_add_images() writes it.
const FORMATS = {
  c: { ending: '.c', cmake: true }, arduino: { ending: '.h', cmake: true }, u8g2: { ending: '.h' },
  u8x8: { ending: '.h' }, lvgl: { ending: '.c', cmake: true }, lvgl8: { ending: '.c', cmake: true },
  micropython: { ending: '.py' }, rust: { ending: '.rs' }, xbm: { ending: '.xbm' }, raw: { ending: '.bin' },
  classic: { ending: '.c' },
};

// The common displays, for the fit.
const DISPLAYS = ['128x64', '128x32', '72x40', '84x48', '200x200', '250x122', '296x128', '400x300', '320x240'];

const ONE_BIT = (s) => !s.grey && !s.colour && !s.palette;
// --ink alpha: the ink from opacity, in place of the threshold, dithering and background.
const BY_ALPHA = (s) => s.ink === 'alpha' && ONE_BIT(s);

// One row an option: its key in the page and the address, its label, dotwright's option,
// dotwright_add_images()'s keyword (none: the call cannot say it; `noKeyword` for values
// it cannot say), the control (flag, choice, range, text, size) and its default; `off`
// greys out a row that does not apply; `names` are a choice's words in the page. A row
// whose value is its default is left out of the command line.
const OPTIONS = [
  { key: 'format', group: 'Text', label: 'Format', option: '--format', keyword: 'FORMAT', kind: 'choice',
    choices: Object.keys(FORMATS), value: 'c' },
  { key: 'name', group: 'Text', label: 'Array name', option: '--name', keyword: 'NAME', kind: 'text', value: '',
    hint: 'from the file name', off: (s, n) => n > 1 },
  { key: 'prefix', group: 'Text', label: 'Name prefix', option: '--prefix', keyword: 'PREFIX', kind: 'text', value: '' },
  { key: 'table', group: 'Text', label: 'Table of pictures', option: '--table', keyword: 'TABLE', kind: 'text', value: '',
    off: (s) => !['c', 'arduino', 'u8g2', 'u8x8', 'lvgl', 'lvgl8', 'micropython', 'rust'].includes(s.format) },
  { key: 'frames', group: 'Text', label: 'Every frame of a GIF', option: '--frames', keyword: 'FRAMES', kind: 'flag' },
  { key: 'lvglAlpha', group: 'Text', label: 'LVGL: one bit as opacity', option: '--lvgl-alpha', keyword: 'LVGL_ALPHA',
    kind: 'flag', off: (s) => !s.format.startsWith('lvgl') },
  { key: 'sizePrefix', group: 'Text', label: 'Size line', option: '--size-prefix', kind: 'choice',
    choices: ['', 'le', 'be', 'both', 'empty'], value: '', off: (s) => s.format !== 'classic' },
  { key: 'crlf', group: 'Text', label: 'CR LF line ends', option: '--crlf', keyword: 'CRLF', kind: 'flag',
    off: (s) => s.format === 'raw' },
  { key: 'ink', group: 'Ink', label: 'Ink from', option: '--ink', kind: 'choice', choices: ['', 'alpha'], value: '',
    names: { '': 'the colour', alpha: 'opacity (alpha 128 or more)' }, off: (s) => !ONE_BIT(s) },
  { key: 'threshold', group: 'Ink', label: 'Threshold', option: '--threshold', keyword: 'THRESHOLD', kind: 'range',
    min: 0, max: 256, value: '128', auto: true, noKeyword: (s) => s.threshold === 'auto',
    off: (s) => s.exactBlack || s.dither !== '' || !ONE_BIT(s) || BY_ALPHA(s) },
  { key: 'dither', group: 'Ink', label: 'Dithering', option: '--dither', keyword: 'DITHER', kind: 'choice',
    choices: ['', 'floyd-steinberg', 'atkinson', 'bayer'], value: '', names: { '': 'none: threshold' },
    off: (s) => s.exactBlack || BY_ALPHA(s) },
  { key: 'exactBlack', group: 'Ink', label: 'Only pure black is ink', option: '--exact-black', keyword: 'EXACT_BLACK',
    kind: 'flag', off: (s) => !ONE_BIT(s) || BY_ALPHA(s) },
  { key: 'invert', group: 'Ink', label: 'Invert', option: '--invert', keyword: 'INVERT', kind: 'flag' },
  { key: 'background', group: 'Ink', label: 'Transparent is', option: '--background', keyword: 'BACKGROUND',
    kind: 'text', value: 'white', hint: 'white, black or #RRGGBB', off: (s) => s.exactBlack || BY_ALPHA(s) },
  { key: 'grey', group: 'Depth', label: 'Grey levels (bits)', option: '--grey', keyword: 'GREY', kind: 'choice',
    choices: ['', '2', '4', '8'], value: '' },
  { key: 'colour', group: 'Depth', label: 'Colour', option: '--colour', keyword: 'COLOUR', kind: 'choice',
    choices: ['', 'rgb565', 'bgr565', 'rgb332', 'rgb888'], value: '' },
  { key: 'palette', group: 'Depth', label: 'Palette', option: '--palette', keyword: 'PALETTE', kind: 'text', value: '',
    hint: 'white,black,red', list: true },
  { key: 'planes', group: 'Depth', label: 'One array a colour', option: '--planes', keyword: 'PLANES', kind: 'flag',
    off: (s) => !s.palette },
  { key: 'mask', group: 'Depth', label: 'Mask array', option: '--mask', keyword: 'MASK', kind: 'flag',
    off: (s) => !s.grey && !s.colour },
  { key: 'byteOrder', group: 'Depth', label: 'Byte order', option: '--byte-order', keyword: 'BYTE_ORDER', kind: 'choice',
    choices: ['', 'be', 'le'], value: '', off: (s) => !['rgb565', 'bgr565', 'rgb888'].includes(s.colour) },
  // In the command's order of shaping.
  { key: 'crop', group: 'Shape', label: 'Crop', option: '--crop', kind: 'text', value: '', hint: 'X,Y,WIDTH,HEIGHT' },
  { key: 'trim', group: 'Shape', label: 'Trim the border of paper', option: '--trim', kind: 'flag' },
  { key: 'gamma', group: 'Shape', label: 'Gamma', option: '--gamma', kind: 'range', min: 0.1, max: 10, step: 0.1,
    value: '1' },
  { key: 'contrast', group: 'Shape', label: 'Contrast', option: '--contrast', kind: 'range', min: -100, max: 100,
    value: '0' },
  { key: 'brightness', group: 'Shape', label: 'Brightness', option: '--brightness', kind: 'range', min: -100, max: 100,
    value: '0' },
  { key: 'scale', group: 'Shape', label: 'Enlarge pixel art', option: '--scale', kind: 'choice',
    choices: ['', '2', '3', '4', '5', '6', '8', '10', '12', '16'], value: '', names: { '': 'no' } },
  { key: 'resize', group: 'Shape', label: 'Resize to', option: '--resize', kind: 'size', value: '', presets: DISPLAYS },
  { key: 'fit', group: 'Shape', label: 'Fit to', option: '--fit', keyword: 'FIT', kind: 'size', value: '',
    presets: DISPLAYS },
  { key: 'canvas', group: 'Shape', label: 'Canvas', option: '--canvas', kind: 'size', value: '', presets: DISPLAYS },
  { key: 'align', group: 'Shape', label: 'On the canvas', option: '--align', kind: 'choice',
    choices: ['', 'top-left', 'top', 'top-right', 'left', 'right', 'bottom-left', 'bottom', 'bottom-right'], value: '',
    names: { '': 'centre' }, off: (s) => !s.canvas },
  { key: 'noOrient', group: 'Shape', label: 'JPEG as stored, not as EXIF turns it', option: '--no-orient',
    kind: 'flag' },
  { key: 'rotate', group: 'Shape', label: 'Turn clockwise', option: '--rotate', keyword: 'ROTATE', kind: 'choice',
    choices: ['', '90', '180', '270'], value: '' },
  { key: 'flip', group: 'Shape', label: 'Flip', option: '--flip', keyword: 'FLIP', kind: 'choice',
    choices: ['', 'horizontal', 'vertical'], value: '' },
  { key: 'vertical', group: 'Layout', label: 'Bytes down columns', option: '--vertical', keyword: 'VERTICAL', kind: 'flag' },
  { key: 'pixelsPerByte', group: 'Layout', label: 'Pixels a byte', option: '--pixels-per-byte',
    keyword: 'PIXELS_PER_BYTE', kind: 'choice', choices: ['8', '7', '6', '5', '4', '3', '2', '1'], value: '8',
    off: (s) => !ONE_BIT(s) },
  { key: 'bitOrder', group: 'Layout', label: 'Bit order', option: '--bit-order', keyword: 'BIT_ORDER', kind: 'choice',
    choices: ['', 'msb', 'lsb'], value: '' },
];

// The preview's own settings, kept in the address too.
// The looks are --preview-colours's displays, in its colours, so that the page draws what
// --preview-png writes.
const VIEW = { zoom: '4', look: 'oled-white', grid: false };
const LOOKS = {
  'oled-white': { lit: [255, 255, 255], paper: [0, 0, 0] },
  'oled-blue': { lit: [48, 160, 255], paper: [0, 0, 0] },
  'oled-yellow': { lit: [255, 224, 0], paper: [0, 0, 0] },
  lcd: { lit: [32, 48, 28], paper: [168, 184, 144] },
  epaper: { lit: [32, 32, 32], paper: [230, 230, 220] },
  'epaper-red': { lit: [192, 0, 0], paper: [230, 230, 220] },
};

const $ = (id) => document.getElementById(id);
const page = {
  module: null, pictures: [], result: null, convertMs: 0, words: [], command: '', cmake: '', fileName: '',
  ready: null,
};
window.dotwrightPage = page;

function defaultOf(row) { return row.kind === 'flag' ? false : row.value; }

function settings() {
  const s = {};
  for (const row of OPTIONS) {
    const input = $('opt-' + row.key);
    s[row.key] = row.kind === 'flag' ? input.checked : input.value.trim();
    if (row.auto && $('opt-' + row.key + '-auto').checked) s[row.key] = 'auto';
  }
  return s;
}

function isOff(row, s) { return row.off ? row.off(s, page.pictures.length) : false; }

// The rows that the command line carries: set, not their default, and applying.
function givenRows(s) {
  return OPTIONS.filter((row) => s[row.key] !== defaultOf(row) && !isOff(row, s));
}

function wordsOf(s) {
  const words = [];
  for (const row of givenRows(s)) {
    words.push(row.option);
    if (row.kind !== 'flag') words.push(s[row.key]);
  }
  return words;
}

function baseName(name) {
  const slash = Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  const file = name.slice(slash + 1);
  const dot = file.lastIndexOf('.');
  return dot > 0 ? file.slice(0, dot) : file;
}

function outputName(s) {
  const base = page.pictures.length ? baseName(page.pictures[0].name) : 'image';
  return (base || 'image') + FORMATS[s.format].ending;
}

// A word as a POSIX shell reads it back.
function shellWord(w) { return /^[A-Za-z0-9_.,/=:+@%-]+$/.test(w) ? w : "'" + w.replace(/'/g, "'\\''") + "'"; }
function cmakeWord(w) { return /^[A-Za-z0-9_.,/=:+@%-]+$/.test(w) ? w : '"' + w.replace(/(["\\$])/g, '\\$1') + '"'; }

function commandOf(s, out) {
  return ['dotwright', ...wordsOf(s), ...page.pictures.map((p) => p.name), '-o', out].map(shellWord).join(' ');
}

function cmakeOf(s, out) {
  if (!FORMATS[s.format].cmake)
    return '# dotwright_add_images() writes the formats c, arduino, lvgl and lvgl8; run the command above for ' + s.format;
  const missing = givenRows(s).filter((row) => !row.keyword || (row.noKeyword && row.noKeyword(s)))
    .map((row) => row.option + (row.noKeyword && row.noKeyword(s) ? ' ' + s[row.key] : ''));
  if (missing.length) return '# dotwright_add_images() has no keyword for ' + missing.join(', ') + '; run the command above';
  const lines = ['dotwright_add_images(firmware', '  IMAGES ' + page.pictures.map((p) => cmakeWord(p.name)).join(' '),
    '  OUTPUT ' + cmakeWord(out)];
  for (const row of givenRows(s)) {
    if (row.kind === 'flag') lines.push('  ' + row.keyword);
    else if (row.list) lines.push('  ' + row.keyword + ' ' + s[row.key].split(',').map((c) => cmakeWord(c.trim())).join(' '));
    else if (row.key !== 'format' || s.format !== 'c') lines.push('  ' + row.keyword + ' ' + cmakeWord(s[row.key]));
  }
  return lines.join('\n') + ')';
}

// The settings that differ from their defaults, as the address's fragment.
function fragmentOf(s) {
  const p = new URLSearchParams();
  for (const row of OPTIONS) if (s[row.key] !== defaultOf(row)) p.set(row.key, row.kind === 'flag' ? '1' : s[row.key]);
  const view = viewSettings();
  for (const k of Object.keys(VIEW)) if (view[k] !== VIEW[k]) p.set(k, view[k] === true ? '1' : view[k]);
  return p.toString();
}

function viewSettings() { return { zoom: $('zoom').value, look: $('look').value, grid: $('grid').checked }; }

function applyFragment(hash) {
  const p = new URLSearchParams(hash.replace(/^#/, ''));
  for (const row of OPTIONS) {
    const input = $('opt-' + row.key);
    const v = p.get(row.key);
    if (row.kind === 'flag') input.checked = v === '1';
    else input.value = v === null || (row.auto && v === 'auto') ? row.value : v;
    if (row.auto) $('opt-' + row.key + '-auto').checked = v === 'auto';
    if (row.kind === 'range') $('opt-' + row.key + '-number').value = input.value;
  }
  $('zoom').value = p.get('zoom') || VIEW.zoom;
  $('look').value = p.get('look') || VIEW.look;
  $('grid').checked = p.get('grid') === '1';
}

// The form, a control a row, in fieldsets by group.
function buildForm() {
  const form = $('settings');
  const groups = {};
  for (const row of OPTIONS) {
    if (!groups[row.group]) {
      const fs = document.createElement('fieldset');
      const legend = document.createElement('legend');
      legend.textContent = row.group;
      fs.appendChild(legend);
      form.appendChild(fs);
      groups[row.group] = fs;
    }
    const field = document.createElement('div');
    field.className = 'field';
    field.id = 'field-' + row.key;
    const label = document.createElement('label');
    label.htmlFor = 'opt-' + row.key;
    label.textContent = row.label;
    const title = row.option + (row.keyword ? ' (' + row.keyword + ')' : '');
    label.title = title;
    let input;
    if (row.kind === 'flag') {
      input = document.createElement('input');
      input.type = 'checkbox';
    } else if (row.kind === 'choice') {
      input = document.createElement('select');
      for (const c of row.choices) {
        const o = document.createElement('option');
        o.value = c;
        o.textContent = row.names && c in row.names ? row.names[c] : c === '' ? 'none' : c;
        input.appendChild(o);
      }
    } else {
      input = document.createElement('input');
      input.type = row.kind === 'range' ? 'range' : 'text';
      if (row.kind === 'range') { input.min = row.min; input.max = row.max; input.step = row.step || 1; }
      if (row.hint) input.placeholder = row.hint;
      if (row.kind === 'size') input.placeholder = 'WIDTHxHEIGHT';
    }
    input.id = 'opt-' + row.key;
    input.value = row.kind === 'flag' ? 'on' : row.value;
    field.appendChild(label);
    field.appendChild(input);
    if (row.kind === 'range') {
      const number = document.createElement('input');
      number.type = 'number';
      number.min = row.min;
      number.max = row.max;
      number.step = row.step || 1;
      number.value = row.value;
      number.id = 'opt-' + row.key + '-number';
      number.setAttribute('aria-label', row.label + ', as a number');
      number.addEventListener('input', () => { input.value = number.value; input.dispatchEvent(new Event('input')); });
      input.addEventListener('input', () => { number.value = input.value; });
      field.appendChild(number);
    }
    if (row.auto) {
      // Otsu's method chooses the value for each picture; the page shows what it chose.
      const auto = document.createElement('input');
      auto.type = 'checkbox';
      auto.id = 'opt-' + row.key + '-auto';
      const autoLabel = document.createElement('label');
      autoLabel.htmlFor = auto.id;
      autoLabel.textContent = 'auto';
      autoLabel.title = row.option + ' auto: Otsu\'s method';
      const chosen = document.createElement('output');
      chosen.id = 'opt-' + row.key + '-chosen';
      chosen.setAttribute('aria-live', 'polite');
      auto.addEventListener('change', changed);
      input.addEventListener('input', () => { auto.checked = false; });
      field.appendChild(auto);
      field.appendChild(autoLabel);
      field.appendChild(chosen);
    }
    if (row.kind === 'size') {
      const presets = document.createElement('select');
      presets.id = 'opt-' + row.key + '-preset';
      presets.setAttribute('aria-label', 'Common displays');
      for (const d of ['', ...row.presets]) {
        const o = document.createElement('option');
        o.value = d;
        o.textContent = d === '' ? 'display…' : d.replace('x', ' × ');
        presets.appendChild(o);
      }
      presets.addEventListener('change', () => { input.value = presets.value; changed(); });
      field.appendChild(presets);
    }
    input.addEventListener(row.kind === 'text' || row.kind === 'size' || row.kind === 'range' ? 'input' : 'change', changed);
    groups[row.group].appendChild(field);
  }
}

function say(text, warning) {
  $('message').textContent = text;
  $('message').className = warning ? 'warning' : '';
}

// ---- Pictures in

const SIGNATURES = [
  { format: 'PNG', test: (b) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47 },
  { format: 'JPEG', test: (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff },
  { format: 'WebP', test: (b) => ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 12) === 'WEBP' },
  { format: 'AVIF', test: (b) => ascii(b, 4, 8) === 'ftyp' && /^avi[fs]$/.test(ascii(b, 8, 12)) },
  { format: 'SVG', test: (b) => /^\s*(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE[^>]*>\s*)?<svg[\s>]/i.test(ascii(b, 0, 1024)) },
];
function ascii(b, from, to) { return String.fromCharCode(...b.subarray(from, Math.min(to, b.length))); }

// What the browser decodes goes to the converter as rows of colour. WebGL with no
// premultiplying and no colour conversion hands over the file's own samples: a 2D
// canvas would premultiply them, rounding the colour of partly transparent pixels and
// losing that of transparent ones.
async function decodeInBrowser(bytes, format, fit) {
  const blob = new Blob([bytes], { type: format === 'SVG' ? 'image/svg+xml' : 'application/octet-stream' });
  let source, width, height;
  if (format === 'SVG') {
    const url = URL.createObjectURL(blob);
    try {
      const img = new Image();
      img.src = url;
      await img.decode();
      width = img.naturalWidth || 300;
      height = img.naturalHeight || 150;
      if (fit) {
        // Drawn at the size it takes in the display, so its lines are not scaled twice.
        const [fw, fh] = fit.split('x').map(Number);
        const k = Math.min(fw / width, fh / height);
        width = Math.max(1, Math.round(width * k));
        height = Math.max(1, Math.round(height * k));
      }
      source = await createImageBitmap(img, { resizeWidth: width, resizeHeight: height, premultiplyAlpha: 'none',
        colorSpaceConversion: 'none', resizeQuality: 'high' });
    } finally {
      URL.revokeObjectURL(url);
    }
  } else {
    source = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    width = source.width;
    height = source.height;
  }
  const canvas = document.createElement('canvas');
  const gl = canvas.getContext('webgl', { premultipliedAlpha: false, antialias: false });
  if (!gl) throw new Error('this browser gives the page no WebGL, which it needs to read ' + format + ' pictures exactly');
  if (width > gl.getParameter(gl.MAX_TEXTURE_SIZE) || height > gl.getParameter(gl.MAX_TEXTURE_SIZE))
    throw new Error('the picture is larger than this browser can decode for the page (' + width + ' x ' + height + ')');
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  const texture = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
  const fb = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  const rgba = new Uint8Array(width * height * 4);
  // Row 0 of the texture is the picture's top row, and readPixels starts at row 0.
  gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  if (source.close) source.close();
  return { width, height, rgba };
}

async function addFiles(files) {
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const name = file.name && file.name !== 'image.png' ? file.name : 'pasted' + (page.pictures.length + 1) + '.png';
    const sig = SIGNATURES.find((s) => s.test(bytes));
    page.pictures.push({ name, bytes, format: sig ? sig.format : '', decoded: null, fit: null, failure: '' });
  }
  await refresh();
}

// A copy of a JPEG whose EXIF orientation says "as stored": browsers always turn a
// picture as its orientation says, --no-orient keeps it as stored.
function withoutOrientation(bytes) {
  const b = bytes.slice();
  for (let at = 2; at + 4 <= b.length && b[at] === 0xff;) {
    const marker = b[at + 1], size = b[at + 2] << 8 | b[at + 3];
    if (marker === 0xda) break;
    const t = at + 10;  // the TIFF header, after "Exif\0\0"
    if (marker === 0xe1 && ascii(b, at + 4, at + 10) === 'Exif\0\0' && t + 8 <= b.length) {
      const le = b[t] === 0x49;
      const u16 = (i) => le ? b[i] | b[i + 1] << 8 : b[i] << 8 | b[i + 1];
      const u32 = (i) => le ? (b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24) >>> 0
        : (b[i] << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]) >>> 0;
      const ifd = t + u32(t + 4);
      const end = Math.min(b.length, at + 2 + size);
      for (let k = 0, n = ifd + 2 <= end ? u16(ifd) : 0; k < n && ifd + 14 + 12 * k <= end; ++k) {
        const e = ifd + 2 + 12 * k;
        if (u16(e) === 0x0112) { b[e + 8] = le ? 1 : 0; b[e + 9] = le ? 0 : 1; }
      }
    }
    at += 2 + size;
  }
  return b;
}

// Decodes what the browser reads (again for SVG when the fit changes, and for JPEG when
// its orientation is kept or not).
async function decodePictures(s) {
  for (const p of page.pictures) {
    if (!p.format) continue;
    const fit = p.format === 'SVG' && /^\d+x\d+$/.test(s.fit) ? s.fit : '';
    const stored = p.format === 'JPEG' && s.noOrient;
    if (p.decoded && p.fit === fit && p.stored === stored) continue;
    try {
      const t0 = performance.now();
      p.decoded = await decodeInBrowser(stored ? withoutOrientation(p.bytes) : p.bytes, p.format, fit);
      p.decodeMs = performance.now() - t0;
      p.fit = fit;
      p.stored = stored;
      p.failure = '';
    } catch (e) {
      p.decoded = null;
      p.failure = p.name + ': ' + p.format + ' image cannot be read: ' + (e && e.message ? e.message : 'the browser cannot decode it');
    }
  }
}

function sendPictures() {
  const m = page.module;
  m.clear();
  for (const p of page.pictures) {
    const data = p.decoded ? p.decoded.rgba : p.bytes;
    const at = m._malloc(Math.max(1, data.length));
    if (!at) { p.failure = p.name + ': the page has no memory left for this picture'; continue; }
    m.HEAPU8.set(data, at);
    if (p.decoded) {
      if (!m.addPixels(at, data.length, p.decoded.width, p.decoded.height, p.name, p.format))
        p.failure = p.name + ': the browser decoded ' + data.length + ' bytes, not ' + p.decoded.width + ' x ' +
          p.decoded.height + ' pixels';
    } else {
      m.addFile(at, data.length, p.name);
    }
    m._free(at);
  }
}

function listPictures() {
  const list = $('picture-list');
  list.textContent = '';
  page.pictures.forEach((p, i) => {
    const li = document.createElement('li');
    li.textContent = p.name + (p.decoded ? ' (' + p.format + ', decoded by the browser)' : '');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', 'Remove ' + p.name);
    remove.addEventListener('click', () => { page.pictures.splice(i, 1); refresh(); });
    li.appendChild(remove);
    list.appendChild(li);
  });
}

// ---- Out

function colourOfValue(array, v) {
  const c = array.colours;
  if (c.length >= 4 * (v + 1)) return [c[4 * v], c[4 * v + 1], c[4 * v + 2]];
  const widen = (x, bits) => Math.round(x * 255 / ((1 << bits) - 1));
  switch (array.meaning) {
    case 'rgb565': return [widen(v >> 11 & 31, 5), widen(v >> 5 & 63, 6), widen(v & 31, 5)];
    case 'bgr565': return [widen(v & 31, 5), widen(v >> 5 & 63, 6), widen(v >> 11 & 31, 5)];
    case 'rgb332': return [widen(v >> 5 & 7, 3), widen(v >> 2 & 7, 3), widen(v & 3, 2)];
    case 'rgb888': return [v >> 16 & 255, v >> 8 & 255, v & 255];
  }
  return [255, 0, 255];
}

// Pixel-exact at a whole zoom, as --preview-png draws one array: each pixel a zoom x zoom
// square; the grid a line of the mean of lit and paper (grey between values) before
// every square and after the last, the squares keeping the rest. Written as whole
// 32-bit pixels, one canvas row a picture row copied down the square, so that a redraw
// stays well within a frame.
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
function pixelWord(c) {
  return (LITTLE_ENDIAN ? (255 << 24 | c[2] << 16 | c[1] << 8 | c[0]) : (c[0] << 24 | c[1] << 16 | c[2] << 8 | 255)) >>> 0;
}

function drawArray(canvas, picture, array) {
  const view = viewSettings();
  const z = Number(view.zoom);
  const look = LOOKS[view.look];
  const w = picture.width, h = picture.height;
  const inkLike = array.meaning === 'ink' || array.meaning === 'mask';
  const line = view.grid && z >= 3 ? 1 : 0;
  canvas.width = Math.max(1, w * z + line);
  canvas.height = Math.max(1, h * z + line);
  const W = canvas.width;
  const ctx = canvas.getContext('2d');
  const image = ctx.createImageData(W, canvas.height);
  const out = new Uint32Array(image.data.buffer);
  const gridWord = pixelWord(inkLike ? [0, 1, 2].map((k) => (look.lit[k] + look.paper[k] + 1) >> 1) : [128, 128, 128]);
  const lit = pixelWord(look.lit), paper = pixelWord(look.paper);
  for (let y = 0; y < h; ++y) {
    if (line) out.fill(gridWord, y * z * W, (y * z + 1) * W);
    const first = (y * z + line) * W;
    for (let x = 0; x < w; ++x) {
      const v = array.values[y * w + x];
      const word = inkLike ? (v ? lit : paper) : pixelWord(colourOfValue(array, v));
      const at = first + x * z;
      if (line) out[at] = gridWord;
      out.fill(word, at + line, at + z);
    }
    if (line) out[first + w * z] = gridWord;
    for (let r = 1; r < z - line; ++r) out.copyWithin(first + r * W, first, first + W);
  }
  if (line && h > 0) out.fill(gridWord, h * z * W, (h * z + 1) * W);
  ctx.putImageData(image, 0, 0);
}

function drawPreviews(result) {
  const box = $('previews');
  box.textContent = '';
  if (!result || !result.ok) return;
  for (const picture of result.pictures)
    for (const array of picture.arrays) {
      const figure = document.createElement('figure');
      const canvas = document.createElement('canvas');
      canvas.className = 'preview';
      canvas.dataset.array = picture.name + array.suffix;
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', picture.name + array.suffix + ', ' + picture.width + ' by ' + picture.height + ' pixels');
      drawArray(canvas, picture, array);
      const caption = document.createElement('figcaption');
      caption.textContent = picture.name + array.suffix + ': ' + picture.width + ' × ' + picture.height + ' pixels, ' +
        array.bytes + (array.bytes === 1 ? ' byte' : ' bytes') + (picture.frames > 1 ? ' (' + picture.frames + ' frames; the first shown)' : '');
      figure.appendChild(canvas);
      figure.appendChild(caption);
      box.appendChild(figure);
    }
}

function showText(result, s) {
  const pre = $('text');
  if (!result || !result.ok) { pre.textContent = ''; return; }
  if (result.binary) {
    const lines = [];
    for (let i = 0; i < result.text.length; i += 16)
      lines.push(Array.from(result.text.subarray(i, i + 16), (b) => b.toString(16).padStart(2, '0')).join(' '));
    pre.textContent = lines.join('\n');
  } else {
    pre.textContent = new TextDecoder().decode(result.text);
  }
  $('file-name').textContent = '(' + outputName(s) + ')';
}

// Converts with the settings as they stand, and shows everything they give.
function convertNow() {
  const s = settings();
  $('opt-threshold-chosen').textContent = '';
  for (const row of OPTIONS) $('field-' + row.key).classList.toggle('off', isOff(row, s));
  const out = outputName(s);
  page.words = [...wordsOf(s), '-o', out];
  page.command = commandOf(s, out);
  page.cmake = cmakeOf(s, out);
  page.fileName = out;
  $('command').textContent = page.pictures.length ? page.command : 'dotwright … (choose a picture)';
  $('cmake').textContent = page.pictures.length ? page.cmake : '';
  const fragment = fragmentOf(s);
  history.replaceState(null, '', fragment ? '#' + fragment : location.pathname + location.search);
  $('link').href = '#' + fragment;
  showConversion(s);
}

// The conversion and all it shows: what a moved slider costs.
function showConversion(s) {
  const failure = page.pictures.find((p) => p.failure);
  if (!page.pictures.length || failure || !page.module) {
    page.result = null;
    say(failure ? failure.failure : '');
    $('summary').textContent = page.module ? '' : 'Loading the converter…';
    drawPreviews(null);
    showText(null, s);
    return;
  }
  const t0 = performance.now();
  const result = page.module.convert(page.words);
  page.convertMs = performance.now() - t0;
  page.result = result;
  if (!result.ok) say(result.message);
  else say(result.warnings.join('\n'), true);
  let bytes = 0;
  if (result.ok) for (const p of result.pictures) for (const a of p.arrays) bytes += a.bytes;
  $('summary').textContent = result.ok ? bytes + (bytes === 1 ? ' byte' : ' bytes') + ', converted in ' +
    page.convertMs.toFixed(1) + ' ms' : '';
  $('opt-threshold-chosen').textContent = result.ok && s.threshold === 'auto' && !isOff(OPTIONS.find((r) => r.key === 'threshold'), s)
    ? 'chose ' + result.pictures.map((p) => p.threshold).join(', ') : '';
  drawPreviews(result);
  showText(result, s);
}

let pending = null;
async function refresh() {
  // One decode at a time; settings that change meanwhile are taken by the next.
  if (pending) { pending.again = true; return; }
  pending = { again: false };
  try {
    do {
      pending.again = false;
      await decodePictures(settings());
      if (page.module) sendPictures();
      listPictures();
      convertNow();
    } while (pending.again);
  } finally {
    pending = null;
  }
}

function changed() {
  const s = settings();
  const svgFitChanged = page.pictures.some((p) => p.format === 'SVG' && p.fit !== (/^\d+x\d+$/.test(s.fit) ? s.fit : ''));
  const orientChanged = page.pictures.some((p) => p.format === 'JPEG' && p.stored !== s.noOrient);
  if (svgFitChanged || orientChanged) refresh();
  else convertNow();
}

// For the benchmark: the milliseconds of `times` conversions, and of as many redraws
// (conversion, preview and text).
page.measure = (times) => {
  const convert = [], redraw = [];
  const s = settings();
  for (let i = 0; i < times; ++i) {
    const t0 = performance.now();
    page.module.convert(page.words);
    convert.push(performance.now() - t0);
  }
  for (let i = 0; i < times; ++i) {
    const t0 = performance.now();
    showConversion(s);
    redraw.push(performance.now() - t0);
  }
  return { convert, redraw, decode: page.pictures.map((p) => p.decodeMs || 0) };
};

function copy(id) {
  const text = id === 'command' ? page.command : id === 'cmake' ? page.cmake : $('text').textContent;
  if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => say('The browser did not allow copying: select the text and copy it'));
}

function start() {
  buildForm();
  applyFragment(location.hash);
  for (const b of document.querySelectorAll('button[data-copy]')) b.addEventListener('click', () => copy(b.dataset.copy));
  $('download').addEventListener('click', () => {
    if (!page.result || !page.result.ok) return;
    const url = URL.createObjectURL(new Blob([page.result.text], { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = page.fileName;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  });
  for (const id of ['zoom', 'look', 'grid']) $(id).addEventListener('change', convertNow);
  $('files').addEventListener('change', (e) => { addFiles(Array.from(e.target.files)); e.target.value = ''; });
  const drop = $('drop');
  for (const type of ['dragenter', 'dragover']) document.addEventListener(type, (e) => { e.preventDefault(); drop.classList.add('over'); });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer && e.dataTransfer.files.length) addFiles(Array.from(e.dataTransfer.files));
  });
  document.addEventListener('paste', (e) => {
    const files = Array.from(e.clipboardData ? e.clipboardData.files : []);
    if (files.length) { e.preventDefault(); addFiles(files); }
  });
  window.addEventListener('hashchange', () => { applyFragment(location.hash); changed(); });
  window.addEventListener('error', (e) => say('The page failed: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => say('The page failed: ' + (e.reason && e.reason.message || e.reason)));
  convertNow();
  page.ready = DotwrightModule().then((m) => { page.module = m; return refresh(); });
}

start();
