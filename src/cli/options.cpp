/*
 * Turns the command line's words into Options by way of CLI11, and builds the help text.
 * ParseOptions registers with CLI11 the options that some argument could name, has CheckWords
 * refuse what CLI11 would let pass, parses, and then hands the filled OptionWords to
 * ResolveOptions. The table behind OptionWordTable feeds both the registration and the list of
 * spellings, which also serves to suggest a name for an unknown option. A wrong command line
 * leaves here as a UsageError. HelpText stands apart from the parsing and fills the names of
 * picture and text formats into a fixed text.
 */
#include "cli/options.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "cli/picture_list.hpp"
#include "output/formats.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"

namespace dotwright::cli {
namespace {

// The first option that CLI11 did not know; it keeps "--" among them too.
std::string Unknown(const std::vector<std::string>& rest) {
    // The first in order is reported and the rest are dropped, so a user sees one unknown option
    // at a time. An empty result means that nothing was left over, which is what ParseOptions
    // tests for.
    for (const auto& a : rest)
        if (a != "--") return a;
    return std::string();
}

// One spelling of an option ("-t", "--threshold"), whether it takes a value, and the
// name messages give it.
struct Spelling {
    // Compared whole with what the user typed, so it keeps its leading dashes.
    std::string name;
    // Decides whether CheckWords takes the next argument as this option's value or reads it as a
    // word of its own.
    bool value;
    // The same for every spelling of one option, so it also serves as the key by which "-t" and
    // "--threshold" count as one.
    std::string option;
};

// Splits each comma-separated list of names into one entry per spelling. The entries of one option
// end up next to each other, and Meant relies on that when it counts options.
std::vector<Spelling> Spellings() {
    std::vector<Spelling> all;
    auto add = [&](const std::string& names, bool value) {
        // The last name in the list stands for the option. Without a comma rfind gives npos, and
        // npos + 1 wraps to 0, so the whole string is taken.
        const std::string option = names.substr(names.rfind(',') + 1);
        for (std::size_t start = 0;;) {
            const std::size_t comma = names.find(',', start);
            all.push_back({names.substr(start, comma == std::string::npos ? std::string::npos : comma - start), value, option});
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    };
    // An entry of the table with a text member takes a value, and one without is a flag;
    // ParseOptions makes the same choice when it registers them.
    for (const OptionWord& word : OptionWordTable()) add(word.names, word.text != nullptr);
    add("--max-memory", true);
    add("-h,--help", false);
    add("--version", false);
    add("-v,--verbose", false);
    return all;
}

// The words CLI11 would take without a word: a flag given a value ("--lvgl-alpha=4"),
// which it reads as the flag alone, and a value given twice, of which it would keep
// one or say that a value is missing.
void CheckWords(const std::vector<std::string>& args, const std::vector<Spelling>& spellings) {
    std::vector<std::pair<std::string, std::string>> given;  // option, value
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" each word is a picture, even one that begins with a dash.
        if (a == "--") break;
        // A lone "-" is standard input, hence the test of the length; it also makes a[1] below
        // valid.
        if (a.size() < 2 || a[0] != '-') continue;
        const bool long_ = a[1] == '-';
        // The name of a long option ends at its "=", that of a short one after two characters:
        // "--name=logo" splits into "--name" and "logo", "-t128" into "-t" and "128".
        const std::size_t end = long_ ? a.find('=') : 2;
        const std::string name = a.substr(0, end);
        // "--name=" counts as attached with an empty value, while "-t" alone (end 2, size 2) does
        // not and takes its value from the next word.
        const bool attached = end != std::string::npos && end < a.size();
        const auto s = std::find_if(spellings.begin(), spellings.end(), [&](const Spelling& k) { return k.name == name; });
        if (s == spellings.end()) continue;  // unknown: refused below
        // A long flag with "=" is refused. A short one with more letters behind it, such as "-vh",
        // passes, because CLI11 reads that as several short flags.
        if (!s->value) {
            if (long_ && attached)
                throw UsageError(s->option + " takes no value: give " + name + " alone, without '" + a.substr(end) + "'");
            continue;
        }
        std::string value;
        // Stepping i past the value keeps it from being read as an option: in "--contrast -20" the
        // "-20" is not looked up.
        if (attached) value = a.substr(long_ ? end + 1 : end);
        else if (i + 1 < args.size()) value = args[++i];
        else continue;  // the missing value is CLI11's to say
        // Compared by option and not by the spelling typed, so "-t 100 --threshold=120" is refused
        // with both values in the message. Two equal values are refused as well.
        for (const auto& [option, first] : given)
            if (option == s->option)
                throw UsageError(option + " is given twice ('" + first + "', then '" + value + "'): give it once");
        given.emplace_back(s->option, value);
    }
}

// Edits that turn one word into the other.
std::size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The diagonal is the old row[j - 1], which the inner loop overwrites before row[j] needs
        // it, so it has to be saved from one column to the next.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // In order: drop a letter of a, add a letter of b, or replace one by the other, which
            // is free when they are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option an unknown one was likely meant to be: one or two edits away, or the
// only option it begins; empty when none is.
std::string Meant(const std::string& unknown, const std::vector<Spelling>& spellings) {
    // Without this cut the value would count as edits: "--thres=90" is compared as "--thres".
    const std::string name = unknown.substr(0, unknown.find('='));
    std::string best, begun, begunOption;
    // One more than the most edits allowed, so that the strict comparison below admits 2 at most.
    // On a tie the earlier spelling stays.
    std::size_t nearest = 3;
    int begins = 0;
    for (const Spelling& s : spellings) {
        if (s.name.size() < 3) continue;  // "-t" is one edit from many slips
        if (const std::size_t d = Distance(name, s.name); d < nearest) nearest = d, best = s.name;
        // Five characters are the two dashes and three letters; fewer would begin too many
        // options. "--thres" is 4 edits from "--threshold", too far for the distance, and is found
        // here. Comparing with begunOption keeps two spellings of one option from counting twice.
        if (name.size() >= 5 && s.name.compare(0, name.size(), name) == 0 && s.option != begunOption)
            ++begins, begun = s.name, begunOption = s.option;
    }
    if (!best.empty()) return best;
    // When several options begin this way there is no telling which was meant, so none is
    // suggested.
    return begins == 1 ? begun : std::string();
}

// Whether an argument could name one of `names` (CLI11's "-o,--output", a name
// "--preview{unicode}" with its default): a long name begun, a short one anywhere in
// a word of short ones. CLI11 checks each option it is given against every one before
// (their names compared as strings), which took most of a small run's time; an option
// that no argument can name changes nothing in the parse, so only the others are given.
bool Named(std::string_view names, const std::vector<std::string>& args) {
    while (!names.empty()) {
        std::string_view name = names.substr(0, names.find(','));
        // Drops the name and its comma; the last name has no comma, so the count is held to what
        // is left. This comes before the cut at "{", so that a default goes with its name.
        names.remove_prefix(std::min(names.size(), name.size() + 1));
        name = name.substr(0, name.find('{'));
        for (const std::string& a : args) {
            if (name.size() > 2 && name.starts_with("--")) {
                // A prefix is enough, as it covers "--output=x" without a search for "=".
                // "--preview-png" therefore also brings in "--preview"; CLI11 then tells the two
                // apart by their full names.
                if (a.size() >= name.size() && std::string_view(a).starts_with(name)) return true;
            } else if (name.size() == 2 && name[0] == '-') {
                // In "-vt" both letters may be options, so every letter after the dash counts. The
                // letters of an attached value match too: "-ofile" also lets in "-f".
                if (a.size() > 1 && a[0] == '-' && a[1] != '-' && a.find(name[1], 1) != std::string::npos) return true;
            } else {
                return true;  // no option's form: given, as CLI11 would take it
            }
        }
    }
    return false;
}

}  // namespace

// Throws UsageError for a command line it can't take. The order matters: CheckWords sees the raw
// words, the parse fills w, leftovers are refused, and only then are pictures expanded and options
// resolved.
Options ParseOptions(const std::vector<std::string>& args) {
    // CLI11 keeps references to the members bound below and writes to them during the parse, so w
    // has to stay in place until then.
    OptionWords w;
    bool help = false, version = false;
    CLI::App app("dotwright", "dotwright");
    // Removes CLI11's own help flag, which would end the parse with an exception; help is an
    // ordinary flag here.
    app.set_help_flag();
    // Unknown options are then collected in remaining() instead of thrown, which leaves the
    // wording and the suggestion to this function.
    app.allow_extras();
    // Paths begin with "/" on POSIX hosts, and under Wine too: "/x" is never an option.
    app.allow_windows_style_options(false);
    // The target is a template parameter because the flags write to members of different types.
    auto flag = [&](const char* names, auto& into) {
        if (Named(names, args)) app.add_flag(names, into);
    };
    flag("-h,--help", help);
    flag("--version", version);
    for (const OptionWord& word : OptionWordTable()) {
        // An option skipped here can't occur in args, so its member of w just keeps its initial
        // value.
        if (!Named(word.names, args)) continue;
        if (word.text != nullptr)
            app.add_option(word.names, w.*word.text);
        else
            app.add_flag(word.names, w.*word.flag);
    }
    // A value only with "=": "--preview logo.png" previews logo.png.
    flag("--preview{unicode}", w.preview);
    // Parsed into locals and copied to w only when given, so that w can still tell an absent limit
    // from one that was typed.
    std::string maxMemory;
    std::string maxOutput;
    // Returns null when no argument names the option; given() below allows for that. The pointer
    // belongs to app.
    auto valued = [&](const char* names, std::string& into) -> const CLI::Option* {
        return Named(names, args) ? app.add_option(names, into) : nullptr;
    };
    const CLI::Option* maxMemoryGiven = valued("--max-memory", maxMemory);
    const CLI::Option* maxOutputGiven = valued("--max-output", maxOutput);
    flag("-v,--verbose", w.verbose);
    app.add_option("PICTURE", w.pictures);

    // Lists the options whether or not they were registered above, since a mistyped name may be
    // meant for one that was skipped.
    const std::vector<Spelling> spellings = Spellings();
    CheckWords(args, spellings);
    // CLI11's parse of a vector takes its words from the back, so they have to be handed over in
    // reverse.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--output: 1 required TEXT missing": an option given last, without its value.
        const std::string what = e.what();
        throw UsageError(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    // Comes before the test for help, so "--help" together with an unknown option is an error and
    // does not show the help.
    if (const std::string unknown = Unknown(app.remaining()); !unknown.empty()) {
        const std::string meant = Meant(unknown, spellings);
        throw UsageError("unknown option '" + unknown + "'" + (meant.empty() ? "" : ": did you mean " + meant + "?"));
    }
    auto given = [](const CLI::Option* option) { return option != nullptr && option->count() > 0; };
    if (given(maxMemoryGiven)) w.maxMemory = maxMemory;
    if (given(maxOutputGiven)) w.maxOutput = maxOutput;
    // Needs w.recursive and so has to wait for the parse. With --help or --version the pictures
    // don't matter and their words are left alone.
    if (!help && !version) w.pictures = ExpandPictureWords(w.pictures, w.recursive);
    if (help || version) {
        // Skips ResolveOptions, so only these two fields are set from the command line and the
        // rest keep their defaults. A caller has to look at them before using anything else.
        Options o;
        o.help = help;
        o.version = version;
        return o;
    }
    return ResolveOptions(std::move(w));
}

namespace {

// Words filled into lines of at most `width` columns, every line but the first
// indented by `indent` blanks.
std::string Wrap(const std::string& text, std::size_t first, std::size_t indent, std::size_t width) {
    std::string out, line;
    std::size_t room = width - first;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the blank before the word. A word longer than the room is not cut: on an empty
        // line it is placed anyway and runs past the width.
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            // From the second line on the room depends on the indent and no longer on `first`.
            room = width - indent;
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line is added without a line break, so the caller supplies it.
    return out + line;
}

}  // namespace

// The lists of formats come from their own modules, so a format added there appears in the help
// without a change here. The options are written by hand and have to be kept in step with the
// table.
std::string HelpText() {
    std::string formats;
    const auto table = output::TextFormats();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Three names read "A, B or C": the last separator is " or ", the ones before it commas.
        // Each name is followed by its summary when it has one.
        if (i != 0) formats += i + 1 == table.size() ? " or " : ", ";
        formats += table[i].name;
        if (!table[i].summary.empty()) formats += " " + std::string(table[i].summary);
    }
    const std::string pictures = "PICTURE is a " + picture::PictureFormatNames() +
                                 " file (told apart by its content), or - for standard input. The text goes to "
                                 "standard output unless -o names a file.";
    // Raw strings print as they stand, line breaks and blanks included; a closing parenthesis
    // directly before a double quote would end one. The formats are wrapped with 28 twice because
    // the descriptions start after 28 columns, both behind "-f, --format FORMAT" and on the lines
    // that follow.
    return R"(dotwright: turn pictures into C arrays of packed pixels for displays

Usage: dotwright [OPTIONS] PICTURE...
       dotwright build [OPTIONS] MANIFEST

)" + Wrap(pictures, 0, 0, 82) + R"(
A folder gives every picture in it, by name (--recursive: and in its folders).

Output:
  -o, --output FILE         write the text to FILE, complete or not at all
      --header FILE         also write a header declaring the arrays and their size
                            macros; the text then includes it
  -f, --format FORMAT       )" + Wrap(formats, 28, 28, 80) + R"(
  -n, --name NAME           the array's name (one picture); by default the file
                            name made into an identifier, 'image' for standard input
      --prefix TEXT         put TEXT before every name made from a file name
      --frames              one array per frame of an animated GIF (NAME_0,
                            NAME_1, ...), NAME_FRAMES, a table of them and their
                            delays; otherwise the first frame
      --table NAME          also an array of every picture, NAME_COUNT and their
                            sizes (NAME_WIDTH and NAME_HEIGHT when they share one;
                            with --format pack: the name of the pack's index);
                            NAME=ENTRY,ENTRY,... names each picture too, in order
      --pack-align N        with --format pack: each picture at a multiple of N
                            bytes, a power of two (default 1)
      --lvgl-alpha          with --format lvgl or lvgl8: one bit as opacity (A1)
      --compress METHOD     with --format lvgl or lvgl-bin: rle, lz4 or auto (the
                            smallest of none, RLE and LZ4), as LVGL 9 decodes them
      --crlf                end lines with CR LF
      --size-prefix ORDER   with --format classic: a size line, le, be, both or empty

Layout:
      --panel NAME          the options a display's memory takes, by its name
                            (ssd1306, sh1106, st7789, epd-bwr-ssd1680,
                            epd-7colour, ...); --panel list says each
      --vertical            bytes run down columns, as page-addressed controllers
                            (SSD1306, SH1106, ST7565, PCD8544) take them
  -p, --pixels-per-byte N   1 to 8 (default 8)
      --bit-order ORDER     msb or lsb: the bit of the first pixel of each byte
                            (default msb along rows, lsb down columns)

Ink (which pixels are 1):
  -t, --threshold N         luma below N, 0 to 256 (default 128); auto: Otsu's
                            method chooses N for each picture (-v says it)
      --exact-black         pure black only, as DotwrightCMD
      --ink alpha           ink where the pixel is opaque (alpha 128 or more), for
                            single-colour icons and light art on transparency
      --dither METHOD       floyd-steinberg, atkinson or bayer
      --invert              the other pixels: light becomes ink (for light-on-dark
                            art on an OLED, or panels whose 1 is white); LVGL
                            then draws the negative, in every form
      --background COLOUR   what transparency (and margins, when given) shows:
                            white (default), black, red, yellow, green, blue,
                            orange or #RRGGBB

More than one bit a pixel (--dither applies; --threshold does not):
      --grey BITS           2, 4 or 8: levels of ink (of brightness with
                            --invert), for grey OLEDs and e-paper
      --colour FORMAT       rgb565, bgr565, rgb332 or rgb888, for colour TFTs;
                            rgb565-swapped (TFT_eSPI's setSwapBytes order),
                            rgb666 (ILI9488 over SPI) or rgb444 (two pixels in
                            three bytes); with alpha: rgb565a8 (and NAME_alpha),
                            argb8888, argb8888-premultiplied, argb8565,
                            argb1555, argb4444, al88, or alpha alone: a1, a2,
                            a4, a8
      --key COLOUR          with --colour: transparent pixels as COLOUR's value
                            (NAME_KEY), real pixels of that value a step apart
      --palette COLOURS     the index of the nearest of a list such as
                            white,black,red (black, white, red, yellow, green,
                            blue, orange or #RRGGBB; - keeps a code unused), in
                            the fewest bits that hold it
      --planes              with --palette: a one-bit array for each colour after
                            the first (the paper), as three-colour e-paper takes
      --mask                with --grey or --colour: NAME_mask, 1 where opaque
      --byte-order ORDER    be (default) or le: the bytes of 16- and 24-bit values
                            (lvgl8: le by default; be for LV_COLOR_16_SWAP 1)

Shaping (in this order; margins are paper unless --background is given):
      --crop X,Y,W,H        keep the W x H pixels from column X, row Y
      --trim                drop the border of paper: outer rows and columns that
                            are all transparent or the top-left pixel's colour
      --gamma G             0.1 to 10 (default 1): above 1 lightens middle tones
      --contrast C          -100 to 100 (default 0): v = 128 + (v - 128)(100 + C)/100
      --brightness B        -100 to 100 (default 0): v = v + B x 2.55
      --scale N             enlarge pixel art N times (1 to 64), each pixel repeated
      --resize WxH          exactly W x H (a side of 0 keeps the aspect): area means
                            down, linear between pixels up
      --fit WxH             shrink to fit W x H, never enlarging, centred on W x H
      --canvas WxH          place on W x H without scaling (larger is cut)
      --align WHERE         with --canvas: centre (default), top-left, top,
                            top-right, left, right, bottom-left, bottom, bottom-right
      --no-orient           keep a JPEG as stored, not turned as its EXIF
                            orientation says (before every other step)
      --rotate DEGREES      90, 180 or 270, clockwise (on the ink)
      --flip DIRECTION      horizontal or vertical (on the ink)

Other:
      --preview[=ascii]     show each result on standard error: quadrant
                            blocks (2 x 2 pixels a character), or # and .;
                            scaled down to the terminal's width, COLUMNS or
                            80, each character shaded by its share of ink
      --preview-png FILE    also write the result as a PNG of the display
      --preview-colours LOOK
                            ink and paper, LIT,PAPER (such as white,black) or
                            a display: oled-white, oled-blue, oled-yellow,
                            lcd, epaper, epaper-red (default black,white)
      --preview-zoom N      each pixel N x N, 1 to 64 (default the most, up
                            to 16, that keeps the PNG within 1024 pixels)
      --preview-grid        a line between the pixels
      --max-memory SIZE     the most working memory a picture may take, such as
                            256M, 4G or bytes (default 1G); larger pictures are
                            refused before anything is allocated
      --max-output SIZE     the longest text to write, in the same units
                            (default 256M); a longer one is refused before
                            anything is written
      --recursive           a folder's folders too
  -v, --verbose             one line per picture on standard error
  -h, --help                this text
      --version             the version

Examples:
  dotwright logo.png -o logo.c
  dotwright --vertical --fit 128x64 logo.png -o logo.c              SSD1306 OLED
  dotwright --trim --scale 2 --canvas 128x64 icon.png -o icon.c     pixel art
  dotwright -f arduino --dither atkinson photo.png -o photo.h       drawBitmap
  dotwright -v --threshold auto icon.png -o icon.c                  the split it chose
  dotwright --ink alpha --fit 128x64 icon.png -o icon.c             icon on transparency
  dotwright --grey 4 --invert photo.png -o photo.c                  SSD1322 OLED
  dotwright -f arduino --colour rgb565 --mask icon.png -o icon.h    drawRGBBitmap
  dotwright --palette white,black,red --planes tag.png -o tag.c     3-colour e-paper
  dotwright --panel sh1106 logo.png -o logo.c                       SH1106's 132 columns
  dotwright -f u8g2 --table icons wifi.png battery.png -o icons.h   u8g2's drawXBMP
  dotwright -f lvgl --colour rgb565 logo.png -o logo.c              LVGL 9
  dotwright -f xbm icon.gif > icon.xbm
  dotwright --frames --header spinner.h -o spinner.c spinner.gif
  dotwright --preview logo.png -o logo.c
  dotwright --preview-png oled.png --preview-colours oled-white logo.png -o logo.c

A project's assets: dotwright build MANIFEST writes every output that a manifest
lists (dotwright build --help).

Fonts: dotwright font [OPTIONS] FONT... turns TTF, OTF, WOFF, BDF and PCF fonts into
u8g2, u8x8, Adafruit GFX, LVGL, MicroPython, embedded-graphics and C fonts
(dotwright font --help).

Status: 0 done, 1 a picture or the output failed (nothing is written), 2 a bad
command line.
)";
}

}  // namespace dotwright::cli
