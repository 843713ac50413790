/*
 * Turns one or more font files into a single display font, written as source text or bytes, with
 * an optional C header and a preview. RunFont calls Execute, which takes the arguments through two
 * stages: Parse only collects words, and Resolve checks them and turns them into typed options
 * before a font is opened. Execute then reads the files, loads one merged font from them and hands
 * it to the chosen format's writer. Output files are filled first and committed together at the
 * end. Problems travel as exceptions, and RunFont alone turns them into a message and an exit
 * status.
 */
#include "cli/font_command.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <new>

#include "cli/options.hpp"
#include "cli/preview.hpp"
#include "errors.hpp"
#include "font/font.hpp"
#include "output/array_name.hpp"
#include "output/font_formats.hpp"
#include "output/text.hpp"
#include "platform/paths.hpp"
#include "version.hpp"
#include "working_memory.hpp"

namespace dotwright::cli {
namespace {

// Used wherever "-" would otherwise be shown as the name of a font: in failure messages and in the
// list of sources handed to the writer.
constexpr const char* kStandardInput = "standard input";

// A failure that belongs to one file: "dotwright: PATH: TEXT".
struct FileFailure {
    // The struct has no base class, so the handlers for Failure and UnsupportedPicture inside
    // Execute let it pass and the path chosen first is kept. RunFont has a handler of its own for
    // it.
    std::string path, message;
};

// Writes exactly the string's bytes and adds no line end, so each caller brings its own.
void Put(platform::ByteSink& sink, const std::string& text) { sink.Write(text.data(), text.size()); }

// One FONT and what is taken from it, as given.
struct FontWords {
    // The path is empty only while the options of a FONT have been read and its name has not.
    // Codes from --range and --chars pile up here in the order given, while a second --chars-file
    // or --face replaces the first.
    std::string path;
    std::vector<font::CodeRange> codes;
    std::string charsFile;  // empty: none
    std::string face;
};

// Values stay as text until Resolve, where an empty string means the option was not given and a
// default holds. That lets Resolve tell "--bpp 1" from no --bpp, and lets -h work beside values
// that would be refused.
struct FontRun {
    std::vector<FontWords> fonts;
    std::string output = "-", header, name, format = "c", size, dpi, hinting, bpp, ascent, descent, lineHeight,
                pixelsPerByte, bitOrder, preview, previewPng, maxMemory, compress;
    // The preview needs this flag because its text may be empty on purpose: --preview "" still
    // asks for a drawing, which an empty string alone could not show.
    bool previewGiven = false, vertical = false, monospace = false, skipMissing = false, noKerning = false,
         crlf = false, verbose = false, help = false;
};

// Callers rely on this not returning: they use the checked value straight after the call, with no
// return or else of their own. The UsageError ends as status 2.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& expected) {
    throw UsageError("bad value '" + value + "' for " + option + ": " + expected);
}

// The whole text must be the number, and both bounds are allowed. With "12x" from_chars reads 12
// but stops before the x, so end is not the end of the value and it is refused; a leading "+" or
// space is refused too, and a number too big for int arrives as an error code.
int Whole(const std::string& option, const std::string& value, int low, int high) {
    int n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || n < low || n > high)
        Bad(option, value, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return n;
}

// "16", "16px", "12.5", "9pt": pixels, or points at --dpi.
font::FontSize SizeOf(const std::string& value, const std::string& dpi) {
    // The suffix is cut only when something stands before it: "9pt" gives points and "9", while a
    // bare "pt" stays whole and then fails as a number. A number without a suffix takes whatever
    // unit FontSize starts with.
    font::FontSize size;
    std::string number = value;
    if (number.size() > 2 && (number.ends_with("pt") || number.ends_with("px"))) {
        size.points = number.ends_with("pt");
        number.resize(number.size() - 2);
    }
    double v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    const std::string expected = "pixels such as 16, or points such as 9pt (at --dpi, 141 unless given), up to " +
                                 std::to_string(font::kMaxSize) + " pixels";
    // Written as !(v > 0) rather than v <= 0 because from_chars also accepts "nan", for which both
    // comparisons are false; this form refuses it along with zero and negatives.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !(v > 0)) Bad("--size", value, expected);
    size.value = v;
    // Without --dpi the value FontSize starts with is kept. This has to come before Pixels26_6, so
    // that the limit below is checked at the resolution asked for.
    if (!dpi.empty()) size.dpi = Whole("--dpi", dpi, 10, 2400);
    const std::int64_t px = size.Pixels26_6();
    // The size is in 64ths of a pixel, so 64 is one pixel, the smallest size taken, and half a
    // pixel, 32, is refused. The bound is widened to 64 bits before it is multiplied.
    if (px < 64 || px > std::int64_t{font::kMaxSize} * 64) Bad("--size", value, expected);
    return size;
}

std::string FormatList() {
    std::string list;
    const auto table = output::FontFormats();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The last name is joined with "or" and the ones before it with commas: three names come
        // out as "a, b or c", and a single name has no joiner.
        if (i != 0) list += i + 1 == table.size() ? " or " : ", ";
        list += table[i].name;
    }
    return list;
}

// Reads the arguments after "font". An option of a FONT (--range, --chars,
// --chars-file, --face) belongs to the FONT before it, or to the first FONT when it
// comes before every FONT.
FontRun Parse(const std::vector<std::string>& args) {
    FontRun r;
    bool pending = false;  // a FONT's options came before any FONT
    const auto current = [&]() -> FontWords& {
        // An option before any FONT opens an entry with no path, and the next FONT word fills that
        // entry instead of adding one. So "-r 0x41 a.ttf b.ttf" gives the range to a.ttf, and
        // b.ttf starts with no codes.
        if (r.fonts.empty()) {
            r.fonts.emplace_back();
            pending = true;
        }
        return r.fonts.back();
    };
    using Set = std::function<void(const std::string&)>;
    // One row describes one option. shortName may be null and is tested before it is compared;
    // longName must be set, since it is compared and put into messages untested. The setters hold
    // references to r and current, so the table must not outlive this call.
    struct Row {
        const char* shortName;
        const char* longName;
        bool value;
        Set set;
    };
    // These setters overwrite, so the last of several equal options wins, unlike --range and
    // --chars, which add to what is there.
    const auto text = [](std::string& into) { return Set([&into](const std::string& v) { into = v; }); };
    const auto flag = [](bool& into) { return Set([&into](const std::string&) { into = true; }); };
    const std::vector<Row> rows = {
        {"-o", "--output", true, text(r.output)},
        {nullptr, "--header", true, text(r.header)},
        {"-f", "--format", true, text(r.format)},
        {"-n", "--name", true, text(r.name)},
        {"-r", "--range", true, [&](const std::string& v) {
             for (const auto& c : font::ParseRanges(v)) current().codes.push_back(c);
         }},
        {nullptr, "--chars", true, [&](const std::string& v) {
             // Each character becomes a range whose first and last code are the same, so that
             // --chars and --range end up in one list.
             for (const std::uint32_t c : font::CodesOfText(v, "--chars")) current().codes.push_back({c, c, std::nullopt});
         }},
        {nullptr, "--chars-file", true, [&](const std::string& v) { current().charsFile = v; }},
        {nullptr, "--face", true, [&](const std::string& v) { current().face = v; }},
        {nullptr, "--size", true, text(r.size)},
        {nullptr, "--dpi", true, text(r.dpi)},
        {nullptr, "--hinting", true, text(r.hinting)},
        {nullptr, "--bpp", true, text(r.bpp)},
        {nullptr, "--monospace", false, flag(r.monospace)},
        {nullptr, "--ascent", true, text(r.ascent)},
        {nullptr, "--descent", true, text(r.descent)},
        {nullptr, "--line-height", true, text(r.lineHeight)},
        {nullptr, "--skip-missing", false, flag(r.skipMissing)},
        {nullptr, "--no-kerning", false, flag(r.noKerning)},
        {nullptr, "--compress", true, text(r.compress)},
        {nullptr, "--vertical", false, flag(r.vertical)},
        {"-p", "--pixels-per-byte", true, text(r.pixelsPerByte)},
        {nullptr, "--bit-order", true, text(r.bitOrder)},
        {nullptr, "--preview", true, [&](const std::string& v) {
             r.preview = v;
             r.previewGiven = true;
         }},
        {nullptr, "--preview-png", true, text(r.previewPng)},
        {nullptr, "--crlf", false, flag(r.crlf)},
        {nullptr, "--max-memory", true, text(r.maxMemory)},
        {"-v", "--verbose", false, flag(r.verbose)},
        {"-h", "--help", false, flag(r.help)},
    };
    bool onlyFonts = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is a FONT, the standard input, and not an option. The test for an empty word
        // must come before a[0] is looked at; an empty word counts as a FONT too.
        if (onlyFonts || a == "-" || a.empty() || a[0] != '-') {
            if (pending) {
                r.fonts.back().path = a;
                pending = false;
            } else {
                r.fonts.push_back(FontWords{a, {}, {}, {}});
            }
            continue;
        }
        if (a == "--") {
            onlyFonts = true;
            continue;
        }
        std::string name = a, value;
        bool inline_ = false;
        // Only long options may carry their value after "=", so "-o=x" is looked up whole and is
        // unknown. The split is at the first "=": "--range=0xF005=>0x41" gives the name "--range"
        // and the value "0xF005=>0x41".
        if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inline_ = true;
        }
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& w) {
            return (w.shortName != nullptr && name == w.shortName) || name == w.longName;
        });
        if (row == rows.end()) throw UsageError("unknown option '" + a + "'");
        if (row->value && !inline_) {
            if (i + 1 >= args.size()) throw UsageError(std::string(row->longName) + " needs a value");
            // The next word is taken whatever it looks like, which is what makes "-o -" and
            // "--descent -3" work. Moving i on keeps the loop from reading the value again as a
            // FONT or an option.
            value = args[++i];
        } else if (!row->value && inline_) {
            throw UsageError(std::string(row->longName) + " takes no value");
        }
        // Range and character parsers report what is wrong with the text but not where it came
        // from, so the option's long name is added here and the failure becomes a usage error.
        try {
            row->set(value);
        } catch (const SettingsError& e) {
            throw UsageError(std::string(e.what()) + " in " + row->longName);
        }
    }
    // Help is let through without a FONT, since Execute prints it before anything is checked. A
    // command line with neither a FONT nor options for one passes here, and Resolve refuses it.
    if (pending && !r.help) throw UsageError("no font given: name the FONT after dotwright font");
    return r;
}

// Reads a whole input into memory, in one go when its size is known and in 1 MiB blocks when Size
// reports the largest 64-bit number, the sign of a stream. Memory is charged through held before
// the buffer grows, so the limit is met before the allocation; the charges belong to the caller
// and outlive this call.
std::vector<std::uint8_t> ReadAll(platform::InputFile& file, const std::string& what, std::vector<WorkingMemory>& held) {
    constexpr std::uint64_t kMost = std::uint64_t{256} << 20;
    const std::uint64_t size = file.Size();
    const bool stream = size == std::numeric_limits<std::uint64_t>::max();
    if (!stream && size > kMost) throw UnsupportedPicture("the file is larger than 256 MiB, more than a font takes");
    std::vector<std::uint8_t> bytes;
    if (!stream) {
        held.emplace_back(size, "Reading " + what);
        bytes.resize(static_cast<std::size_t>(size));
        // The second resize cuts the buffer to what was really read, so a file that shrank after
        // its size was asked leaves no zero bytes at the end.
        bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
        return bytes;
    }
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    for (;;) {
        const std::size_t have = bytes.size();
        if (have > kMost) throw UnsupportedPicture("the file is larger than 256 MiB, more than a font takes");
        held.emplace_back(kBlock, "Reading " + what);
        bytes.resize(have + kBlock);
        const std::size_t got = file.ReadAt(have, bytes.data() + have, kBlock);
        bytes.resize(have + got);
        // A block that comes back short is taken as the end of the stream. A stream whose length
        // is an exact multiple of the block needs one more read, which returns 0 and adds nothing.
        if (got < kBlock) return bytes;
    }
}

// The file's name without folders and extensions (".gz" too), as an identifier.
std::string StemName(const std::string& path) {
    std::string p = path;
    // Cut first so that "ter-u16n.pcf.gz" reaches IdentifierName as "ter-u16n.pcf". A path that is
    // only ".gz" is left alone, since cutting it would leave nothing.
    if (p.size() > 3 && p.ends_with(".gz")) p.resize(p.size() - 3);
    return output::IdentifierName(p);
}

std::string SizeWord(const font::FontSize& size, const font::Font& font) {
    // Points are written without spare zeros and with an underscore for the point, to fit an
    // identifier: 9 goes from "9.000000" to "9." to "9pt", and 12.5 becomes "12_5pt". A bitmap
    // font is drawn at its own size whatever was asked, so it is named by its pixels.
    if (size.points && !font.bitmapStrike) {
        std::string pt = std::to_string(size.value);
        pt.erase(pt.find_last_not_of('0') + 1);
        if (pt.back() == '.') pt.pop_back();
        std::replace(pt.begin(), pt.end(), '.', '_');
        return pt + "pt";
    }
    return std::to_string(font.pixelSize);
}

// The name of the text's arrays: -n, or the first font's file and the size (Adafruit's
// fontconvert names "FreeSans9pt7b": the file, the points, 7b for 7-bit codes, 8b for more).
std::string NameOf(const FontRun& r, const output::FontFormat& format, const font::FontSize& size, const font::Font& font) {
    // A name from -n is used as it is, having passed IsName in Resolve. Otherwise the first FONT
    // names the result even when several are merged: FreeSans.ttf at 16 pixels gives
    // "FreeSans_16", or "FreeSans16px7b" in Adafruit's manner.
    if (!r.name.empty()) return r.name;
    const std::string path = r.fonts[0].path == "-" ? "font" : r.fonts[0].path;
    std::string stem = StemName(path);
    if (!format.adafruitName) return stem + "_" + SizeWord(size, font);
    std::erase(stem, '_');
    const std::string word = SizeWord(size, font);
    // Looking only at the last glyph relies on the glyphs being in rising order of code. With 0x7E
    // last the name ends in 7b; a last code of 0x80 or more gives 8b.
    const bool eightBit = !font.glyphs.empty() && font.glyphs.back().code > 0x7F;
    return stem + (word.ends_with("pt") ? word : word + "px") + (eightBit ? "8b" : "7b");
}

bool IsName(const std::string& name) {
    // back() needs a name that is not empty; Resolve makes sure of that before it calls.
    return output::IsIdentifierPrefix(name) && name.back() != '_' && !output::IsNameKeyword(name);
}

// The text drawn with the font's glyphs: values of the font's bits a pixel, a line a
// line of the text, each glyph at the pen, which moves on by its advance (and the
// kerning, where the format keeps it).
struct Drawing {
    // One byte a pixel, row after row with no padding; 0 is the background and the highest value
    // the bits allow is full ink.
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> values;
};

Drawing Draw(const font::Font& font, const std::vector<std::uint32_t>& text, bool kerning) {
    // Works in two passes: the first moves the pen and notes where each glyph goes, which gives
    // the width, and the second copies the pixels into a picture of that size. The noted pointers
    // lead into the font, which must stay unchanged meanwhile.
    struct Placed {
        const font::Glyph* glyph;
        int x, line;
    };
    std::vector<Placed> placed;
    int x = 0, line = 0, widest = 0;
    std::uint32_t before = 0;
    for (const std::uint32_t code : text) {
        if (code == '\n') {
            // A new line also forgets the glyph before, so no kerning reaches across the break; 0
            // in before means there is none.
            ++line, x = 0, before = 0;
            continue;
        }
        const font::Glyph* g = font.Find(code);
        // A character the font lacks takes no room, and before is left alone, so its two
        // neighbours are kerned as if they stood side by side.
        if (g == nullptr) continue;
        if (kerning && before != 0) {
            const std::int32_t k = font.Kerning(before, code);
            // Kerning is in 64ths of a pixel and is rounded to the nearest whole one, halves away
            // from zero. 40 gives 72 / 64 = 1, 20 gives 52 / 64 = 0 and -40 gives -72 / 64 = -1;
            // without the sign test negative pairs would round differently from positive ones.
            x += (k + (k < 0 ? -32 : 32)) / 64;
        }
        placed.push_back({g, x, line});
        // Both the ink's edge and the advance count: slanted ink may reach past its advance, and a
        // trailing space has an advance but no ink.
        widest = std::max({widest, x + g->left + g->width, x + g->advance});
        x += g->advance;
        before = code;
    }
    const font::Font::Box box = font.InkBox();
    // Ink may go beyond the ascent and descent, above all when they were set by option, so the
    // larger of each is used. With ascent 12, ink top 14, descent 3, ink bottom -4 and a line
    // height of 16, two lines are 16 + 14 + 4 = 34 rows high.
    const int above = std::max(font.ascent, box.top), below = std::max(font.descent, -box.bottom);
    // When some glyph's ink begins left of the pen, left is negative, and taking it away moves the
    // whole drawing right so that the first column is not cut off.
    const int left = std::min(0, box.left);
    Drawing d;
    d.width = std::max(1, widest - left);
    d.height = std::max(1, line * font.lineHeight + above + below);
    d.values.assign(static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height), 0);
    for (const Placed& p : placed) {
        const font::Glyph& g = *p.glyph;
        for (int y = 0; y < g.height; ++y)
            for (int gx = 0; gx < g.width; ++gx) {
                const int px = p.x + g.left + gx - left, py = p.line * font.lineHeight + above - g.top + y;
                // The size does not allow for everything: strong negative kerning can carry a
                // glyph left of the drawing. Such pixels are dropped rather than written outside
                // the buffer.
                if (px < 0 || px >= d.width || py < 0 || py >= d.height) continue;
                std::uint8_t& v = d.values[static_cast<std::size_t>(py) * static_cast<std::size_t>(d.width) +
                                           static_cast<std::size_t>(px)];
                // Boxes of neighbouring glyphs may overlap, and the larger value wins, so the
                // empty part of one box does not wipe out the ink of another.
                v = std::max(v, g.At(gx, y));
            }
    }
    return d;
}

// The drawing packed as a picture's array, and how the preview shows it.
struct Shape {
    std::vector<std::uint8_t> bytes;
    Look look;
};

Shape Packed(const Drawing& d, int bits) {
    Shape s;
    // The default layout is used, not the one asked for with --vertical, -p or --bit-order: those
    // shape the written bitmaps, while the preview shows the same picture either way.
    packing::Layout layout;
    packing::PackedImage image(packing::PackedLength(d.width, d.height, bits, layout));
    packing::ValuePacker packer(d.width, d.height, bits, layout, true, image);
    for (int y = 0; y < d.height; ++y) packer.PutValues(y, 0, d.values.data() + static_cast<std::ptrdiff_t>(y) * d.width, d.width);
    s.bytes = std::move(image.bytes);
    s.look.layout = layout;
    if (bits > 1) {
        s.look.ink = false;
        s.look.bits = bits;
        // The greys run evenly from white for 0 to black for the highest value: 2 bits give 255,
        // 170, 85 and 0. One bit a pixel skips this and keeps the defaults of Look.
        const int most = (1 << bits) - 1;
        for (int v = 0; v <= most; ++v) {
            const auto grey = static_cast<std::uint8_t>(255 - v * 255 / most);
            s.look.colours.push_back({grey, grey, grey, 255});
        }
    }
    return s;
}

// The command line after checking. Once Resolve has returned, format is not null, and Execute uses
// it without testing.
struct Resolved {
    font::FontOptions font;
    const output::FontFormat* format = nullptr;
    packing::Layout layout;
    std::uint64_t maxMemory = std::uint64_t{1} << 30;
    std::vector<std::uint32_t> preview;
    bool compress = false;
};

// Checks everything that can be judged without opening a file. The format and the bits a pixel are
// settled first, because the rules for compression, layout and kerning below depend on them.
Resolved Resolve(const FontRun& r) {
    Resolved o;
    if (r.fonts.empty()) throw UsageError("no font given: name the FONT after dotwright font");
    o.format = output::FindFontFormat(r.format);
    if (o.format == nullptr) Bad("--format", r.format, FormatList());
    const std::string f = "--format " + std::string(o.format->name);
    o.font.bitsPerPixel = r.bpp.empty() ? 1 : Whole("--bpp", r.bpp, 1, 8);
    // Whole lets 1 to 8 through, so 3, 5, 6 and 7 still have to be refused here.
    if (o.font.bitsPerPixel != 1 && o.font.bitsPerPixel != 2 && o.font.bitsPerPixel != 4 && o.font.bitsPerPixel != 8)
        Bad("--bpp", r.bpp, "1, 2, 4 or 8");
    // depths is a set of bits in which bit b stands for b bits a pixel. A format with bits 1, 2
    // and 4 set refuses 8 with "takes --bpp 1, 2 or 4" and its note, and one with bit 1 alone is
    // told to leave --bpp out.
    if ((o.format->depths >> o.font.bitsPerPixel & 1) == 0) {
        if (o.format->depths == 1u << 1) throw UsageError(f + " holds one bit a pixel: leave --bpp out");
        std::vector<std::string> taken;
        for (const int b : {1, 2, 4, 8})
            if ((o.format->depths >> b & 1) != 0) taken.push_back(std::to_string(b));
        std::string depths;
        for (std::size_t i = 0; i < taken.size(); ++i) depths += (i == 0 ? "" : i + 1 == taken.size() ? " or " : ", ") + taken[i];
        throw UsageError(f + " takes --bpp " + depths + std::string(o.format->depthsNote));
    }
    if (!r.compress.empty()) {
        if (r.compress != "rle" && r.compress != "none") Bad("--compress", r.compress, "rle or none");
        // This also refuses "--compress none" for a format that has no compressed form, since the
        // option itself has no meaning there.
        if (!o.format->compresses) throw UsageError("--compress is for the LVGL formats: " + f + " has no compressed form");
        o.compress = r.compress == "rle";
        if (o.compress && o.font.bitsPerPixel == 1)
            throw UsageError("--compress rle is for 2 bits a pixel or more, as LVGL's decompressor takes them: give --bpp 2, 4 or 8");
    }
    if (!r.size.empty()) o.font.size = SizeOf(r.size, r.dpi);
    else if (!r.dpi.empty()) throw UsageError("--dpi goes with a size in points, such as --size 9pt");
    if (!r.hinting.empty()) {
        const std::array<std::pair<const char*, font::Hinting>, 4> choices = {
            {{"none", font::Hinting::None}, {"light", font::Hinting::Light}, {"normal", font::Hinting::Normal},
             {"mono", font::Hinting::Mono}}};
        const auto at = std::find_if(choices.begin(), choices.end(), [&](const auto& c) { return r.hinting == c.first; });
        if (at == choices.end()) Bad("--hinting", r.hinting, "none, light, normal or mono");
        o.font.hinting = at->second;
    }
    o.font.monospace = r.monospace;
    // Heights that are not given stay unset, which leaves the font's own in force. Ascent and
    // descent may be negative; the line height may not, but it may be 0.
    if (!r.ascent.empty()) o.font.ascent = Whole("--ascent", r.ascent, -font::kMaxSize, font::kMaxSize);
    if (!r.descent.empty()) o.font.descent = Whole("--descent", r.descent, -font::kMaxSize, font::kMaxSize);
    if (!r.lineHeight.empty()) o.font.lineHeight = Whole("--line-height", r.lineHeight, 0, 4 * font::kMaxSize);
    o.font.skipMissing = r.skipMissing;
    // Kerning is asked for only when the format can keep it, and Execute repeats the same
    // condition for the preview so that the drawing matches the output.
    o.font.kerning = o.format->kerning && !r.noKerning;
    if (!o.format->layouts) {
        for (const auto& [given, option] : {std::pair{r.vertical, "--vertical"}, std::pair{!r.pixelsPerByte.empty(), "-p"},
                                            std::pair{!r.bitOrder.empty(), "--bit-order"}})
            if (given)
                throw UsageError(std::string(option) + " is for --format c and raw: " + f +
                                 " lays out its bitmaps as its library reads them");
    }
    o.layout.vertical = r.vertical;
    if (!r.pixelsPerByte.empty()) {
        if (o.font.bitsPerPixel != 1) throw UsageError("-p is for one bit a pixel: --bpp " + r.bpp + " fills its bytes");
        o.layout.pixelsPerByte = Whole("-p", r.pixelsPerByte, 1, 8);
    }
    if (r.vertical && o.font.bitsPerPixel != 1) throw UsageError("--vertical is for one bit a pixel");
    if (!r.bitOrder.empty()) {
        if (r.bitOrder == "msb") o.layout.bitOrder = packing::BitOrder::MsbFirst;
        else if (r.bitOrder == "lsb") o.layout.bitOrder = packing::BitOrder::LsbFirst;
        else Bad("--bit-order", r.bitOrder, "msb or lsb");
    }
    if (!r.name.empty() && !IsName(r.name))
        Bad("-n", r.name, "a letter, then letters, digits and single underscores, not ending in one, and no keyword");
    if (!r.maxMemory.empty()) {
        std::string digits = r.maxMemory;
        unsigned shift = 0;
        // Clearing bit 0x20 turns a small letter into its capital, so "m" and "M" are alike, while
        // a digit becomes something that is not in the list. "256m" finds M at 1, so the shift is
        // 20 and the result is 256 << 20 bytes.
        if (const std::size_t k = std::string_view("KMGT").find(static_cast<char>(digits.back() & ~0x20)); k != std::string::npos) {
            shift = 10 * static_cast<unsigned>(k + 1);
            digits.pop_back();
        }
        const std::uint64_t n = static_cast<std::uint64_t>(Whole("--max-memory", digits, 1, 1 << 30));
        // The second test compares n with the limit shifted down, because n << shift can pass 64
        // bits and wrap round to a value that looks fine. 1024T is exactly the limit and passes,
        // 2000T does not, and 512K falls to the first test.
        if ((n << shift) < (std::uint64_t{1} << 20) || n > ((std::uint64_t{1} << 50) >> shift))
            Bad("--max-memory", r.maxMemory, "a size such as 256M, 4G or a number of bytes, from 1M to 1024T");
        o.maxMemory = n << shift;
    }
    if (!r.previewPng.empty() && !r.previewGiven) throw UsageError("--preview-png draws the text of --preview: give --preview TEXT");
    if (r.previewGiven) {
        // Decoded here and not when drawing, so that text which is not UTF-8 is a usage error
        // reported before any font is read.
        try {
            o.preview = font::DecodeUtf8(r.preview, "--preview");
        } catch (const SettingsError& e) {
            throw UsageError(e.what());
        }
    }
    return o;
}

void CheckNotAFont(const FontRun& r, const std::string& output) {
    // An empty name is an output that was not asked for, and "-" is no file. The files themselves
    // are compared, not their names, so another spelling of the font's path is caught before the
    // output could replace it.
    if (output.empty() || output == "-") return;
    for (const FontWords& f : r.fonts)
        if (f.path != "-" && platform::IsSameFile(f.path, output))
            throw FileFailure{output, "Output file \"" + platform::FullPath(output) + "\" is the font file itself: give -o another name"};
}

int Execute(const std::vector<std::string>& args, const Console& console) {
    const FontRun r = Parse(args);
    if (r.help) {
        Put(console.out, FontHelpText());
        return 0;
    }
    Resolved o = Resolve(r);
    // Must come before the first WorkingMemory is made, which happens in ReadAll, or the early
    // reads would not be held to the limit.
    SetWorkingMemoryLimit(o.maxMemory, "--max-memory");
    if (o.format->binary && r.output == "-" && console.outIsTerminal)
        throw UsageError("--format " + std::string(o.format->name) +
                         " writes bytes, not text: give -o FILE or send standard output to a file or pipe");
    CheckNotAFont(r, r.output);
    CheckNotAFont(r, r.header);
    CheckNotAFont(r, r.previewPng);
    // Asked only after the command line has been checked, so a wrong option gives status 2 even in
    // a build that cannot read fonts.
    if (!font::FontsRead())
        throw FileFailure{r.fonts[0].path, "Fonts are not read by this build, which has no FreeType: convert them with "
                                           "a build that has it, such as the Linux one"};

    // held keeps the memory charges of the input files until the font is loaded. sources runs
    // parallel to o.font.sources, so the index in a FontFileError finds the right name.
    std::vector<WorkingMemory> held;
    std::vector<std::string> sources;
    for (const FontWords& w : r.fonts) {
        font::Source s;
        s.path = w.path;
        s.name = w.path == "-" ? kStandardInput : w.path;
        s.codes = w.codes;
        if (!w.face.empty()) s.faceIndex = Whole("--face", w.face, 0, 65535);
        if (!w.charsFile.empty()) {
            // Has a try of its own so that a missing or badly encoded character file is reported
            // under its own name and not the font's. Its characters are added after those of
            // --range and --chars.
            try {
                auto file = platform::OpenPictureInput(w.charsFile);
                const std::vector<std::uint8_t> bytes = ReadAll(*file, w.charsFile, held);
                for (const std::uint32_t c : font::CodesOfText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                                               "the file"))
                    s.codes.push_back({c, c, std::nullopt});
            } catch (const Failure& e) {
                throw FileFailure{w.charsFile, e.what()};
            }
        }
        try {
            auto file = w.path == "-" ? console.openInput() : platform::OpenPictureInput(w.path);
            s.bytes = ReadAll(*file, s.name, held);
        } catch (const Failure& e) {
            throw FileFailure{s.name, e.what()};
        }
        sources.push_back(s.name);
        // The name is copied to sources before this move, which empties s; moving saves a copy of
        // the whole font file.
        o.font.sources.push_back(std::move(s));
    }
    font::Font loaded;
    try {
        loaded = font::LoadFont(o.font);
    } catch (const font::FontFileError& e) {
        throw FileFailure{sources.at(static_cast<std::size_t>(e.source)), e.what()};
    }
    // text.font points at this object, so loaded has to live until the writers are done.
    const font::Font& font = loaded;
    held.clear();

    output::FontText text;
    text.font = &font;
    text.name = NameOf(r, *o.format, o.font.size, font);
    for (std::size_t i = 0; i < sources.size(); ++i) text.sources += (i == 0 ? "" : ", ") + sources[i];
    text.layout = o.layout;
    text.compress = o.compress;
    output::FontTextOptions options;
    options.crlf = r.crlf;
    const auto isHeader = [](const std::string& path) {
        std::string e(platform::ExtensionOf(path, platform::PathDelimiters()));
        // Lower-cased by hand for ASCII only, so "UI.H" counts as a header whatever the locale.
        for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return e == "h" || e == "hpp" || e == "hh" || e == "hxx";
    };
    // A single output named like a header must stand being included, so it gets a guard made from
    // its path. With --header the declarations have a file of their own, and this is left off.
    if (r.header.empty() && r.output != "-" && isHeader(r.output)) {
        options.includable = true;
        options.guard = r.output;
    }
    const std::string where = sources[0];
    // Declared outside the try and committed only at its end: a failure in any writer leaves all
    // of them uncommitted.
    std::unique_ptr<platform::OutputFile> header, out, png;
    try {
        if (!r.header.empty()) {
            if (o.format->writeHeader == nullptr)
                throw UsageError("--header is for the C texts: --format " + std::string(o.format->name) + " has none");
            // The header's path is worked out from where the text will lie. Standard output has no
            // place of its own, so a name in the current directory is used instead.
            options.header = platform::PathFrom(r.output == "-" ? "./-" : r.output, r.header);
            // Only the creation is covered, because a failure there belongs to the header file.
            // When the writer cannot hold the font, the outer handler names the font.
            try {
                header = platform::CreateOutputFile(r.header);
            } catch (const Failure& e) {
                throw FileFailure{r.header, e.what()};
            }
            o.format->writeHeader(*header, text, options, r.header);
        }
        // Messages and the preview are gathered here and printed after the commits, so a run that
        // fails does not first report a font it never delivered.
        std::string said;
        if (r.verbose) {
            said += "dotwright: " + where + ": " + text.name + ", " + font.description + '\n';
            if (!font.skipped.empty()) said += "dotwright: " + where + ": left out, not in the fonts: " + font::CodeRangesText(font.skipped) + '\n';
        }
        if (r.previewGiven) {
            const Drawing d = Draw(font, o.preview, o.format->kerning && !r.noKerning);
            const Shape s = Packed(d, font.bitsPerPixel);
            said += RenderPreview(text.name, s.bytes, d.width, d.height, s.look, Preview::Unicode,
                                  PreviewColumns(console.errColumns, console.columnsVariable), console.errTrueColour);
            if (!r.previewPng.empty()) {
                try {
                    png = platform::CreateOutputFile(r.previewPng);
                    WritePreviewPng(*png, {Shown{&s.bytes, d.width, d.height, &s.look}}, PngLook{});
                } catch (const Failure& e) {
                    throw FileFailure{r.previewPng, e.what()};
                }
            }
        }
        // What goes to standard output cannot be taken back, so it is written before any file is
        // committed; if it fails, the header and the PNG are not put in place.
        if (r.output == "-") {
            o.format->write(console.out, text, options);
        } else {
            try {
                out = platform::CreateOutputFile(r.output);
            } catch (const Failure& e) {
                throw FileFailure{r.output, e.what()};
            }
            o.format->write(*out, text, options);
        }
        {
            // The hold covers the commits and nothing longer, so that an interrupt does not fall
            // between them and leave a new text beside an old header.
            platform::InterruptHold hold;
            if (out) out->Commit();
            if (header) header->Commit();
            if (png) png->Commit();
        }
        // Has to run before said is printed, since the preview in it is drawn with Unicode blocks.
        // The callback may be empty and is tested first.
        if (r.previewGiven && console.showUtf8) console.showUtf8();
        if (!said.empty()) Put(console.err, said);
    } catch (const UnsupportedPicture& e) {
        // What the format cannot hold belongs to the fonts.
        throw FileFailure{where, e.what()};
    }
    return 0;
}

}  // namespace

// The catch-all has to stay last, and CurrentFailureMessage is called inside it because it
// describes the exception being handled. All messages go to the error stream, so redirected output
// holds nothing but the font.
int RunFont(const std::vector<std::string>& args, const Console& console) {
    try {
        return Execute(args, console);
    } catch (const UsageError& e) {
        Put(console.err, std::string("dotwright: ") + e.what() + " (try 'dotwright font --help')\n");
        return 2;
    } catch (const FileFailure& f) {
        Put(console.err, "dotwright: " + f.path + ": " + f.message + '\n');
        return 1;
    } catch (...) {
        Put(console.err, "dotwright: " + CurrentFailureMessage() + '\n');
        return 1;
    }
}

std::string FontHelpText() {
    // A raw string, printed with its spaces and line ends as typed, so it must not contain a
    // closing bracket followed by a double quote. It is broken once to insert the names of the
    // font files that can be read. The options and defaults are written out by hand and have to be
    // changed along with the rows in Parse and the checks in Resolve.
    return R"(dotwright font: turn fonts into display libraries' fonts

Usage: dotwright font [OPTIONS] FONT [-r RANGES] [FONT [-r RANGES]]...

A FONT is a )" + font::FontFormatNames() + R"( file, or - for standard input. Several
FONTs merge into one font, each followed by its own --range, --chars, --chars-file
and --face (an icon font into a text font). The text goes to standard output
unless -o names a file.

Output:
  -o, --output FILE         write the text to FILE, complete or not at all
      --header FILE         also write a header declaring the arrays
  -f, --format FORMAT       c (default: glyph tables and bitmaps), arduino (Adafruit
                            GFX's GFXfont), u8g2 (u8g2_SetFont), u8x8 (u8x8_SetFont),
                            lvgl, lvgl8 (LVGL 9's and 8's lv_font_t), lvgl-bin,
                            lvgl8-bin (their binary fonts, for lv_binfont_create and
                            lv_font_load), micropython (a module for the Writer
                            class), rust (embedded-graphics' MonoFont, monospaced
                            fonts) or raw (the same tables as bytes)
  -n, --name NAME           the font's name; by default the first FONT's file name
                            and the size (DejaVuSans_16; for arduino, as Adafruit's
                            fontconvert names them: DejaVuSans9pt7b)
      --crlf                end lines with CR LF

Glyphs (of the FONT before them):
  -r, --range RANGES        codes such as 0x20-0x7E,160-255 (hexadecimal with 0x,
                            decimal otherwise), each range or code moved with =>:
                            0xF005=>0x41, 0x410-0x44F=>0x80 (default 0x20-0x7E)
      --chars TEXT          the characters of TEXT (UTF-8)
      --chars-file FILE     the characters of a UTF-8 file
      --face N              the face of a collection (TTC), from 0
      --skip-missing        leave out the codes a font lacks (the text lists them);
                            otherwise each is an error

Size and look:
      --size SIZE           pixels a side of the em square, such as 16, or points
                            such as 9pt at --dpi; a bitmap font (BDF, PCF) is drawn at
                            its own size, which --size may name
      --dpi N               dots an inch for points (default 141, as Adafruit's fonts
                            are named)
      --hinting MODE        none, light, normal (default) or mono
      --bpp BITS            1 (default), 2, 4 or 8 bits a pixel, anti-aliased (c,
                            raw, lvgl8, lvgl8-bin; lvgl and lvgl-bin up to 4)
      --monospace           every glyph advances as the widest
      --ascent N, --descent N, --line-height N
                            pixels above and below the baseline, and between lines,
                            instead of the font's own
      --no-kerning          leave out the kerning (c, raw and the LVGL formats)
      --compress METHOD     rle (LVGL's compressed bitmaps, 2 bits a pixel or more)
                            or none (default), for the LVGL formats

Layout of the bitmaps (c, raw; the library formats take their own):
      --vertical            bytes run down columns
  -p, --pixels-per-byte N   1 to 8 (one bit a pixel; default 8)
      --bit-order ORDER     msb or lsb: the bit of the first pixel of each byte

Other:
      --preview TEXT        draw TEXT with the converted glyphs on standard error,
                            in quadrant blocks
      --preview-png FILE    also write that drawing as a PNG
      --max-memory SIZE     the most working memory the fonts may take (default 1G)
  -v, --verbose             say the font's glyphs, size and what was left out
  -h, --help                this text

Examples:
  dotwright font -f u8g2 --size 16 DejaVuSans.ttf -o dejavu16.h
  dotwright font -f arduino --size 9pt FreeSans.ttf -r 0x20-0x7E -o FreeSans9pt7b.h
  dotwright font -f u8g2 --size 16 DejaVuSans.ttf -r 0x20-0x7E \
      FontAwesome.otf -r 0xF240-0xF244=>0xE000 -o ui16.h        a text font with icons
  dotwright font -f u8x8 ter-u16n.pcf.gz -r 0x20-0x7E,0x410-0x44F=>0x80 -o ter.h
  dotwright font --bpp 4 --size 24 --chars "0123456789:." DejaVuSans.ttf -o clock.c
  dotwright font -f lvgl --bpp 4 --size 16 DejaVuSans.ttf -r 0x20-0x7E,0xA0-0xFF -o dejavu16.c
  dotwright font --size 16 --preview "Hello, 123" DejaVuSans.ttf -o /dev/null

Status: 0 done, 1 a font or the output failed (nothing is written), 2 a bad
command line.
)";
}

}  // namespace dotwright::cli
