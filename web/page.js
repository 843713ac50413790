// The page: pictures in, the settings as dotwright's options, the converter's text and
// preview out. Every setting is one row of OPTIONS; the command line, the CMake call,
// the address and the converter's words all come from that table.
'use strict';

// FORMATS, every format with what the page asks of it (the first the default), and
// INK_CUTS come from the core's tables, in the script before this one. A pack's header
// (--header) is a second file, which the page does not write: it shows the pack's
// bytes, and the command line and the CMake call give the header.
const DEFAULT_FORMAT = Object.keys(FORMATS)[0];
// The formats that dotwright_add_images() writes, as a sentence lists them.
const CMAKE_FORMATS = Object.keys(FORMATS).filter((f) => FORMATS[f].addImages)
  .reduce((said, f, i, all) => said + (i === 0 ? '' : i + 1 === all.length ? ' and ' : ', ') + f, '');

// The colour forms of --colour; those that keep alpha take no background, no key.
const COLOURS = ['rgb565', 'bgr565', 'rgb332', 'rgb888', 'rgb565-swapped', 'rgb666', 'rgb444', 'rgb565a8', 'argb8888',
  'argb8888-premultiplied', 'argb8565', 'argb1555', 'argb4444', 'al88', 'a1', 'a2', 'a4', 'a8'];
const KEYED = COLOURS.slice(0, 7);
// The forms whose values take more than a byte in an order: --byte-order.
const ORDERED = ['rgb565', 'bgr565', 'rgb888', 'rgb565-swapped', 'rgb666', 'rgb565a8', 'argb8888',
  'argb8888-premultiplied', 'argb8565', 'argb1555', 'argb4444', 'al88'];

// The panels of --panel, as the command's table names them.
const PANELS = ['ssd1306', 'ssd1309', 'sh1106', 'st7565', 'uc1701', 'pcd8544', 'ssd1322', 'ssd1325', 'ssd1327', 'ili9341',
  'ili9341-swapped', 'st7789', 'st7789-swapped', 'ili9488', 'epd-bw', 'epd-bwr-ssd1680', 'epd-bwr-uc8151',
  'epd-bwy-ssd1680', 'epd-bwy-uc8151', 'epd-4grey', 'epd-bwry', 'epd-7colour', 'epd-6colour'];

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
    choices: Object.keys(FORMATS), value: DEFAULT_FORMAT },
  { key: 'panel', group: 'Text', label: 'Panel', option: '--panel', keyword: 'PANEL', kind: 'choice',
    choices: ['', ...PANELS], value: '', names: { '': 'none: the options below' } },
  { key: 'name', group: 'Text', label: 'Array name', option: '--name', keyword: 'NAME', kind: 'text', value: '',
    hint: 'from the file name', off: (s, n) => n > 1 },
  { key: 'prefix', group: 'Text', label: 'Name prefix', option: '--prefix', keyword: 'PREFIX', kind: 'text', value: '' },
  { key: 'table', group: 'Text', label: 'Table of pictures', option: '--table', keyword: 'TABLE', kind: 'text', value: '',
    off: (s) => !FORMATS[s.format].tables },
  { key: 'frames', group: 'Text', label: 'Every frame of a GIF', option: '--frames', keyword: 'FRAMES', kind: 'flag' },
  { key: 'lvglAlpha', group: 'Text', label: 'LVGL: one bit as opacity', option: '--lvgl-alpha', keyword: 'LVGL_ALPHA',
    kind: 'flag', off: (s) => !FORMATS[s.format].lvglAlpha },
  { key: 'compress', group: 'Text', label: 'LVGL 9 compression', option: '--compress', keyword: 'COMPRESS',
    kind: 'choice', choices: ['', 'rle', 'lz4', 'auto'], value: '', names: { '': 'none', auto: 'the smallest' },
    off: (s) => !FORMATS[s.format].compresses },
  { key: 'packAlign', group: 'Text', label: 'Pack: each picture at a multiple of', option: '--pack-align',
    keyword: 'PACK_ALIGN', kind: 'choice', choices: ['1', '2', '4', '8', '16', '32', '64', '256', '512', '4096'],
    value: '1', off: (s) => !FORMATS[s.format].packAlign },
  { key: 'sizePrefix', group: 'Text', label: 'Size line', option: '--size-prefix', kind: 'choice',
    choices: ['', 'le', 'be', 'both', 'empty'], value: '', off: (s) => !FORMATS[s.format].sizePrefix },
  { key: 'crlf', group: 'Text', label: 'CR LF line ends', option: '--crlf', keyword: 'CRLF', kind: 'flag',
    off: (s) => FORMATS[s.format].binary },
  { key: 'ink', group: 'Ink', label: 'Ink from', option: '--ink', kind: 'choice', choices: ['', 'alpha'], value: '',
    names: { '': 'the colour', alpha: 'opacity (alpha ' + INK_CUTS.opaque + ' or more)' }, off: (s) => !ONE_BIT(s) },
  { key: 'threshold', group: 'Ink', label: 'Threshold', option: '--threshold', keyword: 'THRESHOLD', kind: 'range',
    min: 0, max: 256, value: String(INK_CUTS.threshold), auto: true, noKeyword: (s) => s.threshold === 'auto',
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
    choices: ['', ...COLOURS], value: '' },
  { key: 'key', group: 'Depth', label: 'Chroma key', option: '--key', keyword: 'KEY', kind: 'text', value: '',
    hint: '#FF00FF', off: (s) => !KEYED.includes(s.colour) },
  { key: 'palette', group: 'Depth', label: 'Palette', option: '--palette', keyword: 'PALETTE', kind: 'text', value: '',
    hint: 'white,black,red', list: true },
  { key: 'planes', group: 'Depth', label: 'One array a colour', option: '--planes', keyword: 'PLANES', kind: 'flag',
    off: (s) => !s.palette },
  { key: 'mask', group: 'Depth', label: 'Mask array', option: '--mask', keyword: 'MASK', kind: 'flag',
    off: (s) => !s.grey && !s.colour },
  { key: 'byteOrder', group: 'Depth', label: 'Byte order', option: '--byte-order', keyword: 'BYTE_ORDER', kind: 'choice',
    choices: ['', 'be', 'le'], value: '', off: (s) => !ORDERED.includes(s.colour) },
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
  ready: null, off: new Set(), refusal: '', frame: 0, playing: null,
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

function isOff(row) { return page.off.has(row.key); }

// The rows that the command line carries: set, not their default, and applying.
function givenRows(s) {
  return OPTIONS.filter((row) => s[row.key] !== defaultOf(row) && !isOff(row));
}

function rowWords(row, value) { return row.kind === 'flag' ? [row.option] : [row.option, value]; }

function wordsOf(s) { return givenRows(s).flatMap((row) => rowWords(row, s[row.key])); }

// The rows greyed out: those the table says do not apply, and those that the command's
// own rules refuse beside the rows above them (a flag, or a choice whose every other
// value is refused: --mask with --format lvgl, --vertical with --format xbm).
function offRows(s) {
  const off = new Set(OPTIONS.filter((row) => row.off && row.off(s, page.pictures.length)).map((row) => row.key));
  if (!page.module) return off;
  const names = page.pictures.length ? page.pictures.map(commandName) : ['picture.png'];
  const refused = (words) => page.module.refused(words, names) !== '';
  const above = [];
  for (const row of OPTIONS) {
    if (off.has(row.key)) continue;
    const given = s[row.key] !== defaultOf(row);
    if (row.kind === 'flag' || row.kind === 'choice') {
      const probes = given ? [s[row.key]] : row.kind === 'flag' ? [true] : row.choices.filter((c) => c !== row.value);
      if (!refused(above) && probes.length && probes.every((v) => refused([...above, ...rowWords(row, v)]))) {
        off.add(row.key);
        continue;
      }
    }
    if (given) above.push(...rowWords(row, s[row.key]));
  }
  return off;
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

// The command line; a drawing the browser rasterised is written to PNG first, at the
// size the page drew it (rsvg-convert for SVG, avifdec for AVIF).
function commandOf(s, out) {
  const steps = [];
  for (const p of page.pictures) {
    const sig = SIGNATURES.find((g) => g.format === p.format);
    if (sig && sig.toPng && p.decoded)
      steps.push(sig.toPng(p.name, commandName(p), p.decoded.width, p.decoded.height).map(shellWord).join(' '));
  }
  return [...steps, ['dotwright', ...wordsOf(s), ...page.pictures.map(commandName), '-o', out].map(shellWord).join(' ')]
    .join(' && ');
}

function cmakeOf(s, out) {
  if (!FORMATS[s.format].addImages)
    return '# dotwright_add_images() writes the formats ' + CMAKE_FORMATS + '; run the command above for ' + s.format;
  const missing = givenRows(s).filter((row) => !row.keyword || (row.noKeyword && row.noKeyword(s)))
    .map((row) => row.option + (row.noKeyword && row.noKeyword(s) ? ' ' + s[row.key] : ''));
  if (missing.length) return '# dotwright_add_images() has no keyword for ' + missing.join(', ') + '; run the command above';
  const lines = ['dotwright_add_images(firmware', '  IMAGES ' + page.pictures.map((p) => cmakeWord(commandName(p))).join(' '),
    '  OUTPUT ' + cmakeWord(out)];
  for (const row of givenRows(s)) {
    if (row.kind === 'flag') lines.push('  ' + row.keyword);
    else if (row.list) lines.push('  ' + row.keyword + ' ' + s[row.key].split(',').map((c) => cmakeWord(c.trim())).join(' '));
    else if (row.key !== 'format' || s.format !== DEFAULT_FORMAT) lines.push('  ' + row.keyword + ' ' + cmakeWord(s[row.key]));
  }
  const drawn = page.pictures.filter((p) => commandName(p) !== p.name).map((p) => commandName(p));
  return (drawn.length ? '# with ' + drawn.join(', ') + ' written by the first step of the command above\n' : '') +
    lines.join('\n') + ')';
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
  { format: 'JPEG', test: (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff, ending: '.jpg' },
  { format: 'WebP', test: (b) => ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 12) === 'WEBP', ending: '.webp' },
  { format: 'AVIF', test: (b) => ascii(b, 4, 8) === 'ftyp' && /^avi[fs]$/.test(ascii(b, 8, 12)), ending: '.avif',
    toPng: (file, png) => ['avifdec', file, png] },
  { format: 'SVG', test: (b) => /^\s*(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE[^>]*>\s*)?<svg[\s>]/i.test(ascii(b, 0, 1024)),
    ending: '.svg', toPng: (file, png, w, h) => ['rsvg-convert', '-w', String(w), '-h', String(h), file, '-o', png] },
];
function ascii(b, from, to) { return String.fromCharCode(...b.subarray(from, Math.min(to, b.length))); }
// What the converter reads itself, by its first bytes, for a pasted picture's name.
const READ_HERE = [
  { ending: '.png', test: (b) => b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47 },
  { ending: '.gif', test: (b) => ascii(b, 0, 4) === 'GIF8' },
  { ending: '.bmp', test: (b) => ascii(b, 0, 2) === 'BM' },
];

// What the browser decodes goes to the converter as rows of colour. WebGL with no
// premultiplying and no colour conversion hands over the file's own samples. Without
// WebGL a 2D canvas does, which premultiplies them: the colour of partly transparent
// pixels is rounded and that of transparent ones lost, which the picture's line says.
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
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl', { premultipliedAlpha: false, antialias: false });
    if (!gl) {
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d', { willReadFrequently: true, colorSpace: 'srgb' });
      ctx.drawImage(source, 0, 0);
      const rgba = new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer);
      let seeThrough = false;
      for (let i = 3; i < rgba.length && !seeThrough; i += 4) seeThrough = rgba[i] !== 255;
      return { width, height, rgba, canvas2d: true, seeThrough };
    }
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
    return { width, height, rgba };
  } finally {
    if (source.close) source.close();
  }
}

// A file keeps its name, so that the command line the page shows reads it; a pasted
// picture has none, and is named here (its line offers it to save under that name).
async function addFiles(files, pasted) {
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const sig = SIGNATURES.find((s) => s.test(bytes));
    let name = file.name;
    if (pasted || !name) {
      const kind = sig || READ_HERE.find((s) => s.test(bytes));
      name = 'pasted' + (page.pictures.length + 1) + (kind ? kind.ending : '.png');
    }
    page.pictures.push({ name, bytes, format: sig ? sig.format : '', decoded: null, fit: null, failure: '', pasted: !!pasted });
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

// Where a JPEG the browser could not decode stops short, as the command says it: the
// command's decoder wants every segment before the first scan ("before the image
// data"), and the scans up to the end marker ("in the image data"). Empty when the
// file is whole, and the browser's failure is something else.
function jpegEndsEarly(b) {
  let at = 2;
  while (at < b.length) {
    if (b[at] !== 0xff) return '';
    if (at + 1 >= b.length) return 'before the image data';
    const marker = b[at + 1];
    if (marker === 0xff) { ++at; continue; }
    if (marker === 0xd9) return '';
    if (marker === 0xda) break;
    if (at + 4 > b.length || at + 2 + (b[at + 2] << 8 | b[at + 3]) > b.length) return 'before the image data';
    at += 2 + (b[at + 2] << 8 | b[at + 3]);
  }
  if (at >= b.length) return 'before the image data';
  // The end marker: FF D9, which entropy-coded data never holds (its FF bytes are
  // followed by 00 or a restart marker).
  for (let i = at + 2; i + 1 < b.length; ++i) if (b[i] === 0xff && b[i + 1] === 0xd9) return '';
  return 'in the image data';
}

// Decodes what the browser reads (again for SVG when the fit changes, and for JPEG when
// its orientation is kept or not).
async function decodePictures(s) {
  for (const p of page.pictures) {
    if (!p.format) continue;
    const fit = p.format === 'SVG' && /^\d+x\d+$/.test(s.fit) ? s.fit : '';
    const stored = p.format === 'JPEG' && s.noOrient;
    if ((p.decoded || p.failure) && p.fit === fit && p.stored === stored) continue;
    p.fit = fit;
    p.stored = stored;
    try {
      const t0 = performance.now();
      p.decoded = await decodeInBrowser(stored ? withoutOrientation(p.bytes) : p.bytes, p.format, fit);
      p.decodeMs = performance.now() - t0;
      p.failure = '';
    } catch (e) {
      p.decoded = null;
      const early = p.format === 'JPEG' ? jpegEndsEarly(p.bytes) : '';
      p.failure = p.name + ': ' + (early ? 'JPEG image is not valid: the file ends early (' + early + ')'
        : p.format + ' image cannot be read: ' + (e && e.message ? e.message : 'the browser cannot decode it'));
    }
  }
}

// The name the command line gives a picture: its own, or for a drawing the browser
// rasterised, the PNG file that the command line's first step writes.
function commandName(p) {
  const sig = SIGNATURES.find((s) => s.format === p.format);
  return sig && sig.toPng ? baseName(p.name) + '.png' : p.name;
}

// The pictures as the converter takes them: files for its readers, rows of colour from
// the browser's decoders.
function sendPictures() {
  const list = page.pictures.filter((p) => !p.failure).map((p) => p.decoded
    ? { name: commandName(p), format: p.format, width: p.decoded.width, height: p.decoded.height, rgba: p.decoded.rgba }
    : { name: p.name, bytes: p.bytes });
  return ask({ op: 'pictures', list }).then((failures) => {
    for (const f of failures) page.pictures.find((p) => commandName(p) === f.name).failure = f.failure;
  });
}

function listPictures() {
  const list = $('picture-list');
  list.textContent = '';
  $('files-chosen').textContent = page.pictures.length ? page.pictures.length + (page.pictures.length === 1 ? ' picture' : ' pictures') : '';
  page.pictures.forEach((p, i) => {
    const li = document.createElement('li');
    let how = '';
    if (p.decoded) {
      how = ' (' + p.format + ', decoded by the browser' + (p.decoded.canvas2d ? ' through a 2D canvas, as it gives the page no WebGL' +
        (p.decoded.seeThrough ? ': the colour of partly transparent pixels is rounded, that of transparent ones lost' : '') : '') + ')';
    }
    li.textContent = p.name + how;
    if (p.pasted) {
      // The command line reads the pasted picture from the file it is saved as.
      const save = document.createElement('a');
      save.textContent = 'Save as ' + p.name;
      p.saveUrl = p.saveUrl || URL.createObjectURL(new Blob([p.bytes]));
      save.href = p.saveUrl;
      save.download = p.name;
      li.appendChild(document.createTextNode(' '));
      li.appendChild(save);
    }
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', 'Remove ' + p.name);
    remove.addEventListener('click', async () => {
      const [gone] = page.pictures.splice(i, 1);
      if (gone.saveUrl) URL.revokeObjectURL(gone.saveUrl);
      await refresh();
      // Focus stays in the list: on the picture that took this one's place, else the
      // one before, else the button that adds pictures.
      const buttons = $('picture-list').querySelectorAll('button');
      (buttons[Math.min(i, buttons.length - 1)] || $('choose')).focus();
    });
    li.appendChild(remove);
    list.appendChild(li);
  });
}

// ---- The converter, in a worker from the page's own script: a slider moved on a large
// picture leaves the page responsive, and the page converts the settings last given.

const PREVIEW_SIDE = 2048;  // the most canvas pixels a side of a preview
const TEXT_SHOWN = 100000;  // the most bytes of text shown; Copy and Download take all

function colourOfValue(array, v) {
  const c = array.colours;
  if (c.length >= 4 * (v + 1)) return [c[4 * v], c[4 * v + 1], c[4 * v + 2]];
  // A channel widened to 8 bits by repeating its bits, as --preview-png widens it.
  const widen = (x, bits) => {
    let out = 0;
    for (let have = 0; have < 8; have += bits) out = out << bits | x;
    return out >> (Math.ceil(8 / bits) * bits - 8) & 255;
  };
  // As --preview-png draws them: the colour alone, alpha aside; alpha alone as ink,
  // opaque black.
  const rgb565 = (w) => [widen(w >> 11 & 31, 5), widen(w >> 5 & 63, 6), widen(w & 31, 5)];
  const grey = (g) => [g, g, g];
  switch (array.meaning) {
    case 'rgb565': case 'rgb565a8': return rgb565(v);
    case 'bgr565': return [widen(v & 31, 5), widen(v >> 5 & 63, 6), widen(v >> 11 & 31, 5)];
    case 'rgb332': return [widen(v >> 5 & 7, 3), widen(v >> 2 & 7, 3), widen(v & 3, 2)];
    case 'rgb888': case 'argb8888': case 'argb8888-premultiplied': return [v >> 16 & 255, v >> 8 & 255, v & 255];
    case 'rgb565-swapped': return rgb565((v & 255) << 8 | v >> 8);
    case 'rgb666': return [widen(v >> 18 & 63, 6), widen(v >> 10 & 63, 6), widen(v >> 2 & 63, 6)];
    case 'rgb444': return [widen(v >> 8 & 15, 4), widen(v >> 4 & 15, 4), widen(v & 15, 4)];
    case 'argb8565': return rgb565(v & 0xFFFF);
    case 'argb1555': return [widen(v >> 10 & 31, 5), widen(v >> 5 & 31, 5), widen(v & 31, 5)];
    case 'argb4444': return [widen(v >> 8 & 15, 4), widen(v >> 4 & 15, 4), widen(v & 15, 4)];
    case 'al88': return grey(v & 255);
    case 'alpha': return grey(255 - widen(v, array.bits));
  }
  return [255, 0, 255];
}

// The canvas of one array: pixel-exact at a whole zoom, as --preview-png draws it, each
// pixel a zoom x zoom square; the grid a line of the mean of lit and paper (grey between
// values) before every square and after the last. Kept within PREVIEW_SIDE pixels a
// side: at a lower zoom, and for a picture larger than that, 1 : k (the module's step),
// each canvas pixel the mean of k x k pixels of ink, or the first of k x k values.
// Returns { width, height, rgba, zoom, k }.
function previewOf(picture, array, view) {
  const w = picture.width, h = picture.height;
  const look = LOOKS[view.look];
  const inkLike = array.meaning === 'ink' || array.meaning === 'mask';
  let z = Number(view.zoom);
  const lineOf = (zoom) => view.grid && zoom >= 3 ? 1 : 0;
  while (z > 1 && Math.max(w, h) * z + lineOf(z) > PREVIEW_SIDE) --z;
  const k = array.step;
  const line = k > 1 ? 0 : lineOf(z);
  const W = k > 1 ? Math.ceil(w / k) : Math.max(1, w * z + line);
  const H = k > 1 ? Math.ceil(h / k) : Math.max(1, h * z + line);
  const rgba = new Uint8ClampedArray(W * H * 4);
  const out = new Uint32Array(rgba.buffer);
  const little = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  const word = (c) => (little ? (255 << 24 | c[2] << 16 | c[1] << 8 | c[0]) : (c[0] << 24 | c[1] << 16 | c[2] << 8 | 255)) >>> 0;
  if (k > 1) {
    // Ink: the mean of lit and paper by how many of the block's pixels are ink; values:
    // the block's first pixel.
    for (let Y = 0; Y < H; ++Y)
      for (let X = 0; X < W; ++X) {
        const v = array.values[Y * W + X];
        if (!inkLike) { out[Y * W + X] = word(colourOfValue(array, v)); continue; }
        const n = (Math.min(w, X * k + k) - X * k) * (Math.min(h, Y * k + k) - Y * k);
        out[Y * W + X] = word([0, 1, 2].map((i) => Math.round((look.lit[i] * v + look.paper[i] * (n - v)) / n)));
      }
    return { width: W, height: H, rgba, zoom: 1, k };
  }
  const gridWord = word(inkLike ? [0, 1, 2].map((i) => (look.lit[i] + look.paper[i] + 1) >> 1) : [128, 128, 128]);
  const lit = word(look.lit), paper = word(look.paper);
  for (let y = 0; y < h; ++y) {
    if (line) out.fill(gridWord, y * z * W, (y * z + 1) * W);
    const first = (y * z + line) * W;
    for (let x = 0; x < w; ++x) {
      const v = array.values[y * w + x];
      const px = inkLike ? (v ? lit : paper) : word(colourOfValue(array, v));
      const at = first + x * z;
      if (line) out[at] = gridWord;
      out.fill(px, at + line, at + z);
    }
    if (line) out[first + w * z] = gridWord;
    for (let r = 1; r < z - line; ++r) out.copyWithin(first + r * W, first, first + W);
  }
  if (line && h > 0) out.fill(gridWord, h * z * W, (h * z + 1) * W);
  return { width: W, height: H, rgba, zoom: z, k: 1 };
}

// The worker's side: the module, the pictures it was given and the last conversion.
function converterWorker() {
  let m = null, last = null;
  let queue = DotwrightModule().then((module) => { m = module; });
  // A conversion's values are dropped once drawn; a redraw asks the module for them.
  const previews = (pictures, view, frame, fresh) => pictures.map((p, i) => {
    const f = Math.min(frame, p.frames - 1);
    const arrays = fresh && f === 0 ? p.arrays : m.frameArrays(i, f, PREVIEW_SIDE);
    return arrays.map((a) => previewOf(p, a, view));
  });
  const handle = (q) => {
    if (q.op === 'pictures') {
      m.clear();
      const failures = [];
      for (const p of q.list) {
        const data = p.rgba || p.bytes;
        const at = m._malloc(Math.max(1, data.length));
        if (!at) { failures.push({ name: p.name, failure: p.name + ': the page has no memory left for this picture' }); continue; }
        m.HEAPU8.set(data, at);
        if (p.rgba) {
          if (!m.addPixels(at, data.length, p.width, p.height, p.name, p.format))
            failures.push({ name: p.name, failure: p.name + ': the browser decoded ' + data.length + ' bytes, not ' + p.width +
              ' x ' + p.height + ' pixels' });
        } else {
          m.addFile(at, data.length, p.name);
        }
        m._free(at);
      }
      return { reply: failures };
    }
    if (q.op === 'convert' || q.op === 'measure') {
      const times = [];
      let r = null;
      for (let i = 0; i < (q.times || 1); ++i) {
        const t0 = performance.now();
        r = m.convert(q.words, PREVIEW_SIDE);
        times.push(performance.now() - t0);
      }
      last = r.ok ? r.pictures : null;
      if (q.op === 'measure') return { reply: times };
      if (!r.ok) return { reply: { result: r, ms: times[0], previews: [] } };
      const shown = previews(r.pictures, q.view, q.frame, true);
      for (const p of r.pictures) for (const a of p.arrays) delete a.values;
      return { reply: { result: r, ms: times[0], previews: shown },
        transfer: [r.text.buffer, ...shown.flat().map((s) => s.rgba.buffer)] };
    }
    if (q.op === 'draw') {
      const shown = last ? previews(last, q.view, q.frame, false) : [];
      return { reply: shown, transfer: shown.flat().map((s) => s.rgba.buffer) };
    }
    return { reply: null };
  };
  self.onmessage = (e) => {
    const q = e.data;
    queue = queue.then(() => {
      let answer;
      try {
        answer = handle(q);
      } catch (err) {
        answer = { reply: null, error: String(err && err.stack || err) };
      }
      self.postMessage({ id: q.id, reply: answer.reply, error: answer.error }, answer.transfer || []);
    });
  };
}

const converter = { worker: null, next: 1, waiting: new Map() };

function startWorker() {
  const source = [$('dotwright-module').textContent, 'const LOOKS = ' + JSON.stringify(LOOKS) + ';',
    'const PREVIEW_SIDE = ' + PREVIEW_SIDE + ';', colourOfValue, previewOf, converterWorker, 'converterWorker();'].join('\n');
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  converter.worker = new Worker(url);
  converter.worker.onmessage = (e) => {
    const { id, reply, error } = e.data;
    const w = converter.waiting.get(id);
    converter.waiting.delete(id);
    if (error) w.reject(new Error(error)); else w.resolve(reply);
  };
  converter.worker.onerror = (e) => say('The page failed: ' + e.message);
}

function ask(message) {
  const id = converter.next++;
  return new Promise((resolve, reject) => {
    converter.waiting.set(id, { resolve, reject });
    converter.worker.postMessage(Object.assign({ id }, message));
  });
}

// ---- Out

function drawPreviews(result, shown) {
  const box = $('previews');
  box.textContent = '';
  if (!result || !result.ok) return;
  result.pictures.forEach((picture, i) => picture.arrays.forEach((array, j) => {
    const view = shown[i][j];
    const figure = document.createElement('figure');
    const canvas = document.createElement('canvas');
    canvas.className = 'preview';
    canvas.dataset.array = picture.name + array.suffix;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', picture.name + array.suffix + ', ' + picture.width + ' by ' + picture.height + ' pixels');
    canvas.width = view.width;
    canvas.height = view.height;
    canvas.getContext('2d').putImageData(new ImageData(view.rgba, view.width, view.height), 0, 0);
    const caption = document.createElement('figcaption');
    const frame = Math.min(page.frame, picture.frames - 1);
    const asked = Number(viewSettings().zoom);
    caption.textContent = picture.name + array.suffix + ': ' + picture.width + ' × ' + picture.height + ' pixels, ' +
      array.bytes + (array.bytes === 1 ? ' byte' : ' bytes') +
      (picture.frames > 1 ? ' (' + picture.frames + ' frames; frame ' + (frame + 1) + ' shown)' : '') +
      (view.k > 1 ? '; shown 1:' + view.k + ', to keep the preview within ' + PREVIEW_SIDE + ' pixels'
        : view.zoom < asked ? '; shown at zoom ' + view.zoom + ', to keep the preview within ' + PREVIEW_SIDE + ' pixels' : '');
    figure.appendChild(canvas);
    figure.appendChild(caption);
    box.appendChild(figure);
  }));
  // The frames of an animation: one slider for every picture's frames.
  const frames = Math.max(...result.pictures.map((p) => p.frames));
  $('frame-row').hidden = frames < 2;
  $('frame').max = String(Math.max(1, frames));
  $('frame').value = String(Math.min(page.frame, frames - 1) + 1);
  $('frame-number').textContent = frames > 1 ? 'frame ' + $('frame').value + ' of ' + frames : '';
}

function textOf(result) {
  if (!result.binary) return new TextDecoder().decode(result.text);
  const lines = [];
  for (let i = 0; i < result.text.length; i += 16)
    lines.push(Array.from(result.text.subarray(i, i + 16), (b) => b.toString(16).padStart(2, '0')).join(' '));
  return lines.join('\n');
}

// A long text is shown in part (its first lines up to TEXT_SHOWN bytes): a browser lays
// out megabytes of text slowly. Copy and Download take the whole text.
function showText(result, s) {
  const pre = $('text');
  $('text-part').textContent = '';
  if (!result || !result.ok) { pre.textContent = ''; return; }
  const size = result.text.length;
  if ((result.binary ? size * 3 : size) <= TEXT_SHOWN) {
    pre.textContent = textOf(result);
  } else {
    const head = result.binary ? { binary: true, text: result.text.subarray(0, Math.floor(TEXT_SHOWN / 3 / 16) * 16) }
      : { binary: false, text: result.text.subarray(0, result.text.lastIndexOf(10, TEXT_SHOWN) + 1) };
    pre.textContent = textOf(head);
    $('text-part').textContent = 'The first ' + head.text.length + ' of ' + size + ' bytes are shown: Copy and Download take them all.';
  }
  $('file-name').textContent = '(' + outputName(s) + ')';
}

// The command line, the CMake call and the address for the settings as they stand, and
// then their conversion.
function convertNow() {
  const s = settings();
  $('opt-threshold-chosen').textContent = '';
  page.off = offRows(s);
  for (const row of OPTIONS) {
    const off = page.off.has(row.key);
    $('field-' + row.key).classList.toggle('off', off);
    // A greyed row is no tab stop: its controls are disabled.
    for (const input of $('field-' + row.key).querySelectorAll('input, select')) input.disabled = off;
  }
  const out = outputName(s);
  page.words = [...wordsOf(s), '-o', out];
  page.refusal = page.module && page.pictures.length ? page.module.refused(page.words, page.pictures.map(commandName)) : '';
  page.command = commandOf(s, out);
  page.cmake = page.refusal ? '# dotwright_add_images() refuses these settings as the command does: ' + page.refusal
    : cmakeOf(s, out);
  page.fileName = out;
  $('command').textContent = page.pictures.length ? page.command : 'dotwright … (choose a picture)';
  $('cmake').textContent = page.pictures.length ? page.cmake : '';
  const fragment = fragmentOf(s);
  history.replaceState(null, '', fragment ? '#' + fragment : location.pathname + location.search);
  $('link').href = '#' + fragment;
  showConversion(s);
}

// Asks the worker for the conversion; while one runs, the latest settings wait for it.
const conversion = { running: null, again: false };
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
  if (conversion.running) { conversion.again = true; return; }
  const view = viewSettings();
  $('summary').textContent = 'Converting…';
  conversion.running = ask({ op: 'convert', words: page.words, view, frame: page.frame }).then((reply) => {
    if (conversion.again) return;  // settled by the next one
    const result = reply.result;
    page.convertMs = reply.ms;
    page.result = result;
    if (!result.ok) say(result.message);
    else say(result.warnings.join('\n'), true);
    let bytes = 0;
    if (result.ok) for (const p of result.pictures) for (const a of p.arrays) bytes += a.bytes;
    $('summary').textContent = result.ok ? bytes + (bytes === 1 ? ' byte' : ' bytes') + ', converted in ' +
      page.convertMs.toFixed(1) + ' ms' : '';
    $('opt-threshold-chosen').textContent = result.ok && s.threshold === 'auto' && !page.off.has('threshold')
      ? 'chose ' + result.pictures.map((p) => p.threshold).join(', ') : '';
    drawPreviews(result, reply.previews);
    showText(result, s);
  }).catch((e) => say('The page failed: ' + e.message)).finally(() => {
    conversion.running = null;
    if (conversion.again) {
      conversion.again = false;
      showConversion(settings());
    }
  });
}

// A new zoom, display or frame: the same conversion drawn again.
function redraw() {
  if (!page.result || !page.result.ok || conversion.running) { convertNow(); return; }
  const result = page.result;
  conversion.running = ask({ op: 'draw', view: viewSettings(), frame: page.frame }).then((shown) => {
    if (!conversion.again) drawPreviews(result, shown);
  }).catch((e) => say('The page failed: ' + e.message)).finally(() => {
    conversion.running = null;
    if (conversion.again) { conversion.again = false; showConversion(settings()); }
  });
  history.replaceState(null, '', '#' + fragmentOf(settings()));
}

let pending = null;
async function refresh() {
  // One decode at a time; settings that change meanwhile are taken by the next.
  if (pending) { pending.again = true; return pending.done; }
  let finish;
  pending = { again: false, done: new Promise((r) => { finish = r; }) };
  try {
    do {
      pending.again = false;
      await decodePictures(settings());
      if (page.module) await sendPictures();
      listPictures();
      convertNow();
    } while (pending.again);
  } finally {
    const done = finish;
    pending = null;
    done();
  }
}

function changed() {
  const s = settings();
  const svgFitChanged = page.pictures.some((p) => p.format === 'SVG' && p.fit !== (/^\d+x\d+$/.test(s.fit) ? s.fit : ''));
  const orientChanged = page.pictures.some((p) => p.format === 'JPEG' && p.stored !== s.noOrient);
  if (svgFitChanged || orientChanged) refresh();
  else convertNow();
}

// Resolves once every picture is read and the last settings are converted and shown.
page.settled = async () => {
  while (pending || conversion.running) await (pending ? pending.done : conversion.running);
};

// For the benchmark: the milliseconds of `times` conversions, and of as many redraws
// (conversion, preview and text, from the request to the text shown).
page.measure = async (times) => {
  await page.settled();
  const convert = await ask({ op: 'measure', words: page.words, times });
  const redraw = [];
  for (let i = 0; i < times; ++i) {
    const t0 = performance.now();
    showConversion(settings());
    await page.settled();
    redraw.push(performance.now() - t0);
  }
  return { convert, redraw, decode: page.pictures.map((p) => p.decodeMs || 0) };
};

function copy(id) {
  const text = id === 'command' ? page.command : id === 'cmake' ? page.cmake
    : page.result && page.result.ok ? textOf(page.result) : '';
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
  for (const id of ['zoom', 'look', 'grid']) $(id).addEventListener('change', redraw);
  $('frame').addEventListener('input', () => { page.frame = Number($('frame').value) - 1; redraw(); });
  $('play').addEventListener('click', play);
  $('files').addEventListener('change', (e) => { addFiles(Array.from(e.target.files)); e.target.value = ''; });
  // The drop zone's button opens the file chooser, from the keyboard too.
  $('choose').addEventListener('click', () => $('files').click());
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
    if (files.length) { e.preventDefault(); addFiles(files, true); }
  });
  window.addEventListener('hashchange', () => { applyFragment(location.hash); changed(); });
  window.addEventListener('error', (e) => say('The page failed: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => say('The page failed: ' + (e.reason && e.reason.message || e.reason)));
  startWorker();
  convertNow();
  // The page's own module checks the settings by the command's rules as they change;
  // the worker's converts.
  page.ready = DotwrightModule().then((m) => { page.module = m; return refresh(); });
}

// Plays the frames of an animation with their delays, until pressed again.
function play() {
  const button = $('play');
  if (page.playing) { clearTimeout(page.playing); page.playing = null; button.textContent = 'Play'; return; }
  button.textContent = 'Stop';
  const step = () => {
    const frames = Number($('frame').max);
    const picture = page.result && page.result.ok ? page.result.pictures.find((p) => p.frames > 1) : null;
    if (!picture) { page.playing = null; button.textContent = 'Play'; return; }
    const delay = picture.delays[page.frame] || 100;
    page.frame = (page.frame + 1) % frames;
    redraw();
    page.playing = setTimeout(step, Math.max(20, delay));
  };
  page.playing = setTimeout(step, 0);
}

start();
