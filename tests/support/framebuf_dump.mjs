// Runs a module that dotwright wrote in MicroPython's WebAssembly port and prints what
// it made, a line a global (sorted by name, those starting with '_' left out):
//   NAME fb W H P...   a framebuf.FrameBuffer: its size found through pixel(), which
//                      is None off the buffer, then pixel(x, y) row after row
//   NAME int V         an integer
//   NAME list E...     a list: each FrameBuffer by the name it is bound to, else repr
//   NAME TYPE          anything else (the framebuf module: 'framebuf module')
// usage: node framebuf_dump.mjs NODE_MODULES MODULE.py
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [modules, script] = process.argv.slice(2);
const entry = join(modules, "@micropython", "micropython-webassembly-pyscript", "micropython.mjs");
const { loadMicroPython } = await import(pathToFileURL(entry).href);
let out = "";
const mp = await loadMicroPython({ stdout: (line) => { out += line + "\n"; }, linebuffer: true });

const dump = `
def _dw_dump():
    import framebuf
    g = globals()
    names = sorted(k for k in g if not k.startswith('_'))
    def named(e):
        for k in names:
            if g[k] is e and isinstance(e, framebuf.FrameBuffer):
                return k
        return repr(e)
    for k in names:
        v = g[k]
        if isinstance(v, framebuf.FrameBuffer):
            w = 0
            while w < 4096 and v.pixel(w, 0) is not None:
                w += 1
            h = 0
            while h < 4096 and v.pixel(0, h) is not None:
                h += 1
            print(k, 'fb', w, h, *[v.pixel(x, y) for y in range(h) for x in range(w)])
        elif isinstance(v, int):
            print(k, 'int', v)
        elif isinstance(v, list):
            print(k, 'list', *[named(e) for e in v])
        else:
            print(k, type(v).__name__)
_dw_dump()
`;
try {
  mp.runPython(readFileSync(script, "utf8"));
  mp.runPython(dump);
} catch (e) {
  process.stdout.write(out);
  process.stderr.write(String(e) + "\n");
  process.exit(1);
}
process.stdout.write(out);
