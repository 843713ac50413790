// Draws a text with MicroPython's Writer class (writer.py) in a font module, on a
// display that is a framebuf.FrameBuffer of MONO_HLSB as MicroPython's drivers make
// them, in MicroPython's WebAssembly port, and prints the font's height() and
// baseline(), then the display's pixels, a row of 0 and 1 a line.
// usage: node writer_draw.mjs NODE_MODULES WRITER.py FONT.py TEXT-FILE WIDTH HEIGHT
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [modules, writer, font, textFile, width, height] = process.argv.slice(2);
const entry = join(modules, "@micropython", "micropython-webassembly-pyscript", "micropython.mjs");
const { loadMicroPython } = await import(pathToFileURL(entry).href);
let out = "";
const mp = await loadMicroPython({ stdout: (line) => { out += line + "\n"; }, linebuffer: true });
mp.FS.writeFile("/writer.py", readFileSync(writer));
mp.FS.writeFile("/dwfont.py", readFileSync(font));
mp.FS.writeFile("/text.txt", readFileSync(textFile));
const draw = `
import framebuf
import writer
import dwfont

# A display as MicroPython's drivers make them (SSD1306's): a FrameBuffer with its size.
class Display(framebuf.FrameBuffer):
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.buffer = bytearray((width + 7) // 8 * height)
        super().__init__(self.buffer, width, height, framebuf.MONO_HLSB)


w, h = ${Number(width)}, ${Number(height)}
fb = Display(w, h)
pen = writer.Writer(fb, dwfont, verbose=False)
writer.Writer.set_textpos(fb, 0, 0)
pen.printstring(open('/text.txt', encoding='utf-8').read())
print(dwfont.height(), dwfont.baseline())
for y in range(h):
    print(''.join(str(fb.pixel(x, y)) for x in range(w)))
`;
try {
  mp.runPython(draw);
} catch (e) {
  process.stdout.write(out);
  process.stderr.write(String(e) + "\n");
  process.exit(1);
}
process.stdout.write(out);
