// The dotwright command in process: its options, its run through the console it is
// given, and its preview.
#include <gtest/gtest.h>

#include <set>

#include "cli/advice.hpp"
#include "cli/options.hpp"
#include "cli/preview.hpp"
#include "cli/run.hpp"
#include "output/text.hpp"
#include "picture/formats.hpp"
#include "support/bmp_writer.hpp"
#include "support/gif_writer.hpp"
#include "support/jpeg_writer.hpp"
#include "support/png_writer.hpp"
#include "support/reference.hpp"
#include "support/sinks.hpp"
#include "version.hpp"

namespace dotwright::cli {
namespace {

using Args = std::vector<std::string>;

// The expected count comes from a plain bit-by-bit walk that also builds the data, so InkCounter
// is checked against a method with no word-sized shortcuts. The walk clears the tail bits because
// the counter is fed data in that form; the test says nothing about segments with stray bits after
// the last pixel.
TEST(CommandAdvice, InkIsCountedInSegmentsOfEveryLength) {
    // Eight bytes at a time and then byte by byte: lengths around a word, the bits after
    // the last pixel 0 as the converter gives them.
    std::vector<std::uint8_t> bits(40);
    // The seed is fixed, so a failure repeats with the same bytes on the next run. It is not reset
    // between lengths, so each length gets its own bytes, and adding or removing a length changes
    // the data of those after it.
    std::uint32_t seed = 99;
    // The buffer holds 40 bytes, which is 320 pixels, so 320 is the largest count that may stand
    // here without reading past its end. 0 checks that an empty segment adds nothing. 71 is one
    // 64-bit word and 7 pixels, 63 stops one pixel short of a word, and 129 is two words and a
    // single pixel.
    for (std::int32_t count : {0, 1, 7, 8, 9, 63, 64, 65, 71, 127, 128, 129, 320}) {
        SCOPED_TRACE(count);
        std::uint64_t want = 0;
        for (std::size_t k = 0; k < bits.size(); ++k) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the step needs no masking.
            // The next line takes the top byte because the low bits of a generator of this kind
            // repeat after short cycles.
            seed = seed * 1103515245u + 12345u;
            bits[k] = static_cast<std::uint8_t>(seed >> 24);
            for (int j = 0; j < 8; ++j) {
                // Pixels are numbered from the top bit of each byte. With a count of 9, byte 0
                // lies wholly inside; in byte 1 only j = 0 passes, since 8 + 0 < 9 but 8 + 1 is
                // not, so that byte is cut down to its 0x80 bit.
                const bool in = static_cast<std::int32_t>(8 * k) + j < count;
                // Clearing and counting exclude each other: a bit outside the segment is set to 0
                // and left out of the expected sum, so the data and the sum agree for the whole
                // buffer, including the bytes that lie wholly beyond the count.
                if (!in) bits[k] = static_cast<std::uint8_t>(bits[k] & ~(0x80u >> j));
                else if (bits[k] & (0x80u >> j)) ++want;
            }
        }
        // A fresh counter for each length keeps the totals apart. The same segment then goes in
        // twice, because the count must build up over calls: a counter that stored the last result
        // instead of adding to it would give one times the expected sum, not two.
        InkCounter counter;
        counter.PutSegment(0, 0, bits.data(), count);
        counter.PutSegment(1, 0, bits.data(), count);
        EXPECT_EQ(counter.ink, 2 * want);
    }
}

// A picture that counts the passes made over its frames.
class CountedPasses final : public picture::Picture {
public:
    // Ownership of the wrapped picture moves in here. It must not be null, since the methods below
    // pass their calls on through the pointer without a check.
    explicit CountedPasses(std::unique_ptr<picture::Picture> inner) : inner_(std::move(inner)) {}
    const char* FormatName() const override { return inner_->FormatName(); }
    std::int32_t Width() const override { return inner_->Width(); }
    std::int32_t Height() const override { return inner_->Height(); }
    bool RowsFromTheTop() const override { return inner_->RowsFromTheTop(); }
    // The count goes up before the call is passed on, so a pass that ends in an exception part of
    // the way through still counts. It counts calls, whatever frame they ask for: reading two
    // frames once each would give 2.
    void ReadFrame(std::int32_t frame, picture::RowSink& sink) override {
        ++passes;
        inner_->ReadFrame(frame, sink);
    }
    // Public so that a test can read it once the work is done. It is a plain int without a lock,
    // so ReadFrame must not run on two threads at the same time.
    int passes = 0;

private:
    std::unique_ptr<picture::Picture> inner_;
};

// Each case goes through parsing, converter and packing by hand rather than through Run, so that
// the counting picture can be put in between. The warning shows that the right facts about the
// pixels were gathered, and the pass count shows what it cost: 1 means the advice came out of the
// reading that also packed the bits.
TEST(CommandAdvice, PointRulesGatherTheAdviceInThePassThatPacks) {
    // PNG rows come from the top, bitmap rows from the bottom: the last pixel read is
    // the bottom right one of a PNG and the top right one of a bitmap.
    const int w = 1100, h = 3;
    // With 8 pixels a byte a row of 1100 pixels is 137 whole bytes and 4 pixels more, so the last
    // column falls in a byte that is only partly filled.
    const dwtest::Rgba8 white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // Builds a PNG of one colour with up to two changes: the right half in another colour, and the
    // last pixel in its own. An alpha of 0 in the third argument means that there is no separate
    // right half, so a fully transparent right half cannot be asked for through this helper.
    auto png = [&](dwtest::Rgba8 all, dwtest::Rgba8 last, dwtest::Rgba8 right = {0, 0, 0, 0}) {
        std::vector<dwtest::Rgba8> colours(static_cast<std::size_t>(w) * h, all);
        if (right[3] != 0)
            for (std::size_t i = 0; i < colours.size(); ++i)
                if (i % w >= w / 2) colours[i] = right;
        // Set after the right half is painted, because the last pixel lies in that half and would
        // otherwise be painted over.
        colours.back() = last;
        return dwtest::WritePng(dwtest::ImageFromColours(w, h, colours, 2, 8));
    };
    // Two bitmaps for the cases that are one bit deep: one whose single black pixel is at the top
    // right, and one that is black all over. They go through the bitmap reader, while the cases
    // made by the lambda above go through the PNG reader.
    dwtest::Grid topInk = dwtest::BlankGrid(w, h), allInk = dwtest::BlankGrid(w, h);
    topInk.set(w - 1, 0, true);
    std::fill(allInk.black.begin(), allInk.black.end(), 1);
    // The expected warnings are put together from a start that names the source, the rule in
    // words, and a reason. The "x" in them is the source name set on the converted picture further
    // down, so the two have to change together.
    const std::string none = "dotwright: x: warning: no pixel is ink ", all = "dotwright: x: warning: every pixel is ink ";
    const std::string flat255 = "; every pixel has luma 255: there is nothing to tell apart\n";
    // An empty warning means that no advice may be given: a single pixel of the other kind, even
    // the last one read, is enough to silence it. In the case of two greys half the picture has
    // luma 200 and half 240, none of it is pure black, and the split named in the advice is 220,
    // midway between the two.
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        Args args;
        std::string warning;
        int passes;
    } cases[] = {
        {"white", png(white, white), {"--exact-black"}, none + "as pure black" + flat255, 1},
        {"white, 1-bit", dwtest::PlainBmp(dwtest::BlankGrid(w, h)), {"--exact-black"}, none + "as pure black" + flat255, 1},
        {"black inverted", png(black, black), {"--exact-black", "--invert"},
         none + "as pure black inverted; every pixel has luma 0: there is nothing to tell apart\n", 1},
        {"black, 1-bit", dwtest::PlainBmp(allInk), {"--exact-black"},
         all + "as pure black; every pixel has luma 0: there is nothing to tell apart\n", 1},
        {"two greys", png({200, 200, 200, 255}, {240, 240, 240, 255}, {240, 240, 240, 255}), {"--exact-black"},
         none + "as pure black; Otsu's method splits this picture at 220: try --threshold auto in place of --exact-black\n", 1},
        {"ink the last pixel read", png(white, black), {"--exact-black"}, "", 1},
        {"paper the last pixel read", png(black, white), {"--exact-black"}, "", 1},
        {"ink the last pixel read, 1-bit", dwtest::PlainBmp(topInk), {"--exact-black"}, "", 1},
        {"opaque", png(white, white), {"--ink", "alpha"}, all + "by opacity" + flat255, 1},
        {"white at a threshold", png(white, white), {"-t", "100"}, none + "at threshold 100" + flat255, 1},
        {"white ordered", png(white, white), {"--dither", "bayer"}, none + "with Bayer dithering" + flat255, 1},
        {"white turned", png(white, white), {"--exact-black", "--rotate", "90"}, none + "as pure black" + flat255, 1},
        {"ink the last pixel read, turned", png(white, black), {"--exact-black", "--rotate", "90"}, "", 1},
        // Diffusion hands its ink on later, on another thread: the advice reads again.
        {"white diffused", png(white, white), {"--dither", "floyd-steinberg"},
         none + "with Floyd-Steinberg dithering" + flat255, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wrapper goes round the picture after loading, so anything the loader reads for
        // itself is not counted. A new one for each case starts the count at 0.
        CountedPasses picture(picture::LoadPicture(platform::MemoryInputFile(c.file)));
        Args args = c.args;
        // A command line without a picture is refused, so a name is added to satisfy the parser.
        // No file called x is opened: the pixels come from the picture in memory.
        args.push_back("x");
        const Options o = ParseOptions(args);
        // The converter is handed the wrapper, not the picture inside it, so that the frames it
        // reads show up in the count.
        conversion::Converter converter(picture, o.conversion);
        output::ConvertedPicture converted;
        converted.source = "x";
        // The result needs one entry for each array the converter announces, made before the
        // frames are packed into it.
        converted.arrays.resize(converter.Arrays().size());
        // The packing returns the advice as text, with its line end, or an empty string. It has to
        // run before the pass count is looked at on the next line, since it is what makes the
        // passes.
        EXPECT_EQ(PackFrames(converter, o, converted, 1), c.warning);
        EXPECT_EQ(picture.passes, c.passes);
    }
}

// Each case holds either the settings a command line must give or the error it must end in. The
// words after an option matter most here: "-o" takes the next word as its value even if that is
// "-v" or "--", while a "--" standing by itself turns a later "-o" into a picture name.
TEST(CommandOptions, EveryFormOfAnOptionIsReadAsItIsWritten) {
    // Only the options an argument can name are set up for the parse: short ones joined
    // in one word, a value after "=" or joined to a short name, long names cut short
    // and options after "--" must all read as with every option set up.
    const struct {
        // An empty error means the parse must succeed; otherwise the other expected fields are
        // only fillers. The hint for "--out" is "--fit", two changed letters away, where
        // "--output" would be three added ones: a name cut short is refused with a hint, not
        // completed.
        Args args;
        std::string output;
        Args pictures;
        bool verbose;
        std::string error;
    } cases[] = {
        {{"-vo", "out.c", "a.png"}, "out.c", {"a.png"}, true, ""},
        {{"-oout.c", "a.png"}, "out.c", {"a.png"}, false, ""},
        {{"--output=out.c", "a.png"}, "out.c", {"a.png"}, false, ""},
        {{"a.png", "--verbose", "-o", "-v"}, "-v", {"a.png"}, true, ""},
        {{"--", "-o", "a.png"}, "-", {"-o", "a.png"}, false, ""},
        {{"-", "-o", "--"}, "--", {"-"}, false, ""},
        {{"--out", "x", "a.png"}, "", {}, false, "unknown option '--out': did you mean --fit?"},
        {{"--outputs=x", "a.png"}, "", {}, false, "unknown option '--outputs=x': did you mean --output?"},
        {{"-vx", "a.png"}, "", {}, false, "unknown option '-x'"},
        {{"a.png", "-t"}, "", {}, false, "--threshold needs a value"},
        {{"a.png", "--max-memory"}, "", {}, false, "--max-memory needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Both are declared inside the loop, so an error or a setting from one case cannot leak
        // into the next. After a failed parse the options keep their initial state.
        std::string error;
        Options o;
        try {
            o = ParseOptions(c.args);
        } catch (const UsageError& e) {
            error = e.what();
        }
        // Compared whether or not the parse threw: an unexpected error shows up as text against an
        // empty string, and a missing one the other way round.
        EXPECT_EQ(error, c.error);
        // A refused command line gives no options to look at, so the remaining checks would only
        // compare the untouched defaults.
        if (!c.error.empty()) continue;
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.pictures, c.pictures);
        EXPECT_EQ(o.verbose, c.verbose);
    }
    // A value joined with "=" and a value in the next word are mixed in one line:
    // "--preview=ascii" must not swallow what follows it, and "--max-memory" must take "2G" and
    // leave the picture name.
    const Options preview = ParseOptions({"--preview=ascii", "--max-memory", "2G", "a.png"});
    EXPECT_EQ(preview.preview, Preview::Ascii);
    // 2G is 2 times 2 to the power of 30, or 2147483648 bytes. The shift is done on a 64-bit value
    // because the result no longer fits a signed 32-bit int.
    EXPECT_EQ(preview.maxMemory, std::uint64_t{2} << 30);
    EXPECT_EQ(preview.pictures, Args{"a.png"});
    // Two flags joined in one word, and no picture: asking for help lifts the demand for a picture
    // that an empty command line runs into.
    EXPECT_TRUE(ParseOptions({"-hv"}).help);
}

// The defaults are checked first, then single options against predicates. An option's predicate
// looks at the fields it should set, and often at a second one that must follow from it or stay
// unset. A new option wants a case here for its effect and one in the next test for the values it
// refuses.
TEST(CommandOptions, EachOptionHasItsEffect) {
    // The shortest command line that is accepted: one picture and nothing else, so each field read
    // below holds what the parser puts there by itself.
    const Options defaults = ParseOptions({"a.png"});
    EXPECT_EQ(defaults.pictures, Args{"a.png"});
    EXPECT_EQ(defaults.output, "-");
    EXPECT_EQ(defaults.conversion.layout.pixelsPerByte, 8);
    EXPECT_FALSE(defaults.conversion.layout.vertical);
    EXPECT_EQ(defaults.conversion.layout.bitOrder, packing::BitOrder::Usual);
    EXPECT_EQ(defaults.conversion.ink.rule, ink::Rule::Threshold);
    EXPECT_EQ(defaults.conversion.ink.threshold, 128);
    EXPECT_EQ(defaults.conversion.ink.background, ink::Background::White);
    // The format is reached through a pointer and is set even when no -f is given, so code after
    // the parse can use it without a null check.
    EXPECT_EQ(defaults.format->name, "c");
    EXPECT_FALSE(defaults.text.crlf);

    // A predicate only answers yes or no, so the third field names the case in a failure. Some
    // settings depend on the format: for lvgl with --grey 8 the inversion is on by itself and
    // --invert turns it off again, so the option flips the value rather than setting it.
    const struct {
        Args args;
        std::function<bool(const Options&)> holds;
        const char* what;
    } cases[] = {
        {{"-o", "x.c", "a.png"}, [](const Options& o) { return o.output == "x.c"; }, "-o"},
        {{"--output=x.c", "a.png"}, [](const Options& o) { return o.output == "x.c"; }, "--output="},
        {{"--header", "x.h", "a.png"}, [](const Options& o) { return o.header == "x.h"; }, "--header"},
        {{"-n", "logo", "a.png"}, [](const Options& o) { return o.name == "logo"; }, "-n"},
        {{"--vertical", "a.png"}, [](const Options& o) { return o.conversion.layout.vertical; }, "--vertical"},
        {{"-p", "3", "a.png"}, [](const Options& o) { return o.conversion.layout.pixelsPerByte == 3; }, "-p"},
        {{"-p1", "a.png"}, [](const Options& o) { return o.conversion.layout.pixelsPerByte == 1; }, "-p1"},
        {{"--bit-order", "lsb", "a.png"}, [](const Options& o) { return o.conversion.layout.bitOrder == packing::BitOrder::LsbFirst; }, "lsb"},
        {{"--bit-order=msb", "--vertical", "a.png"}, [](const Options& o) { return o.conversion.layout.bitOrder == packing::BitOrder::MsbFirst; }, "msb"},
        {{"-t", "0", "a.png"}, [](const Options& o) { return o.conversion.ink.threshold == 0; }, "-t 0"},
        {{"--threshold", "256", "a.png"}, [](const Options& o) { return o.conversion.ink.threshold == 256; }, "-t 256"},
        {{"--exact-black", "a.png"}, [](const Options& o) { return o.conversion.ink.rule == ink::Rule::ExactBlack; }, "exact"},
        {{"-t", "auto", "a.png"},
         [](const Options& o) { return o.conversion.ink.automatic && o.conversion.ink.rule == ink::Rule::Threshold && !o.defaultInk; },
         "-t auto"},
        {{"--ink", "alpha", "--invert", "a.png"},
         [](const Options& o) { return o.conversion.ink.rule == ink::Rule::Alpha && o.conversion.ink.invert && !o.defaultInk; },
         "--ink alpha"},
        {{"--invert", "a.png"}, [](const Options& o) { return o.defaultInk && !o.conversion.ink.automatic; }, "default ink"},
        {{"--dither", "floyd-steinberg", "a.png"}, [](const Options& o) { return o.conversion.ink.rule == ink::Rule::FloydSteinberg; }, "fs"},
        {{"--dither", "atkinson", "a.png"}, [](const Options& o) { return o.conversion.ink.rule == ink::Rule::Atkinson; }, "atkinson"},
        {{"--dither=bayer", "a.png"}, [](const Options& o) { return o.conversion.ink.rule == ink::Rule::Bayer; }, "bayer"},
        {{"--invert", "a.png"}, [](const Options& o) { return o.conversion.ink.invert; }, "--invert"},
        {{"--background", "black", "a.png"}, [](const Options& o) { return o.conversion.ink.background == ink::Background::Black; }, "bg"},
        {{"--background", "#10a0FF", "a.png"},
         [](const Options& o) {
             // One option fills two fields: the colour that transparent pixels are laid over, and
             // the colour of the margins, with full opacity. Hex digits are taken in either case,
             // so #10a0FF gives 16, 160 and 255. Without the option the margins stay empty, as a
             // later case checks.
             return o.conversion.ink.background == ink::Background{0x10, 0xA0, 0xFF} &&
                    o.conversion.margins == picture::Rgba{0x10, 0xA0, 0xFF, 255};
         },
         "bg #RRGGBB"},
        {{"--background", "orange", "a.png"}, [](const Options& o) { return o.conversion.ink.background == ink::Background{255, 128, 0}; }, "bg orange"},
        {{"a.png"}, [](const Options& o) { return !o.conversion.margins; }, "margins paper"},
        {{"--fit", "128x64", "a.png"}, [](const Options& o) { return o.conversion.shaping.fit == shaping::Size{128, 64}; }, "fit"},
        {{"--crop", "0,8,128,48", "a.png"}, [](const Options& o) { return o.conversion.shaping.crop == shaping::Rect{0, 8, 128, 48}; }, "crop"},
        {{"--trim", "a.png"}, [](const Options& o) { return o.conversion.shaping.trim; }, "trim"},
        {{"--scale", "3", "a.png"}, [](const Options& o) { return o.conversion.shaping.scale == 3; }, "scale"},
        {{"--resize", "100x0", "a.png"}, [](const Options& o) { return o.conversion.shaping.resize == shaping::Size{100, 0}; }, "resize"},
        {{"--canvas", "128x64", "a.png"}, [](const Options& o) { return o.conversion.shaping.canvas == shaping::Size{128, 64} && o.conversion.shaping.align == shaping::Align::Centre; }, "canvas"},
        {{"--canvas", "8x8", "--align", "bottom-left", "a.png"}, [](const Options& o) { return o.conversion.shaping.align == shaping::Align::BottomLeft; }, "align"},
        {{"--brightness", "-100", "--contrast", "+100", "a.png"}, [](const Options& o) { return o.conversion.shaping.levels == shaping::Levels{-100, 100, 1000}; }, "levels"},
        {{"--gamma", "2.2", "a.png"}, [](const Options& o) { return o.conversion.shaping.levels.gammaThousandths == 2200; }, "gamma 2.2"},
        {{"--gamma", "0.125", "a.png"}, [](const Options& o) { return o.conversion.shaping.levels.gammaThousandths == 125; }, "gamma 0.125"},
        {{"--gamma", "10", "a.png"}, [](const Options& o) { return o.conversion.shaping.levels.gammaThousandths == 10000; }, "gamma 10"},
        {{"--rotate", "90", "a.png"}, [](const Options& o) { return o.conversion.shaping.rotation == shaping::Rotation::Quarter; }, "90"},
        {{"--rotate", "180", "a.png"}, [](const Options& o) { return o.conversion.shaping.rotation == shaping::Rotation::Half; }, "180"},
        {{"--rotate", "270", "a.png"}, [](const Options& o) { return o.conversion.shaping.rotation == shaping::Rotation::ThreeQuarters; }, "270"},
        {{"--flip", "horizontal", "a.png"}, [](const Options& o) { return o.conversion.shaping.flip == shaping::Flip::Horizontal; }, "flip h"},
        {{"--flip", "vertical", "a.png"}, [](const Options& o) { return o.conversion.shaping.flip == shaping::Flip::Vertical; }, "flip v"},
        {{"--frames", "a.gif"}, [](const Options& o) { return o.frames; }, "--frames"},
        {{"-f", "arduino", "a.png"}, [](const Options& o) { return o.format->name == "arduino"; }, "arduino"},
        {{"-f", "raw", "a.png"}, [](const Options& o) { return o.format->name == "raw"; }, "raw"},
        {{"-f", "arduino", "--bit-order", "msb", "-p", "8", "a.png"},
         [](const Options& o) { return o.format->name == "arduino"; }, "arduino, drawBitmap's own layout"},
        {{"-f", "xbm", "a.png"},
         [](const Options& o) {
             // The format fixes the whole layout without any layout option being given. Options
             // that agree with it are accepted, as the next case shows; those that contradict it
             // are refused in the test of bad values.
             return o.format->name == "xbm" && o.conversion.layout.bitOrder == packing::BitOrder::LsbFirst &&
                    !o.conversion.layout.vertical && o.conversion.layout.pixelsPerByte == 8;
         },
         "xbm"},
        {{"-f", "xbm", "--bit-order", "lsb", "-p", "8", "a.png"},
         [](const Options& o) { return o.format->name == "xbm"; }, "xbm, agreeing options"},
        {{"-f", "classic", "a.png"}, [](const Options& o) { return o.format->name == "classic" && o.text.crlf; }, "classic"},
        {{"-f", "classic", "--size-prefix", "both", "a.png"},
         [](const Options& o) { return o.text.sizePrefix.line && o.text.sizePrefix.littleEndian && o.text.sizePrefix.bigEndian; }, "size both"},
        {{"-f", "classic", "--size-prefix", "empty", "a.png"},
         [](const Options& o) { return o.text.sizePrefix.line && !o.text.sizePrefix.littleEndian && !o.text.sizePrefix.bigEndian; }, "size empty"},
        {{"--crlf", "a.png"}, [](const Options& o) { return o.text.crlf; }, "--crlf"},
        {{"--grey", "4", "a.png"},
         [](const Options& o) { return o.conversion.ink.values.kind == ink::Values::Kind::Grey && o.conversion.ink.values.greyBits == 4; },
         "--grey"},
        {{"--gray=2", "--dither", "atkinson", "a.png"},
         [](const Options& o) { return o.conversion.ink.values.greyBits == 2 && o.conversion.ink.rule == ink::Rule::Atkinson; }, "--gray"},
        {{"--colour", "bgr565", "--mask", "a.png"},
         [](const Options& o) {
             // The kind and the colour format are separate fields, and both must be set: the kind
             // says that a pixel holds a colour at all, the format says how its bits are laid out.
             // The mask is a switch beside them.
             return o.conversion.ink.values.kind == ink::Values::Kind::Colour &&
                    o.conversion.ink.values.colour == ink::ColourFormat::Bgr565 && o.conversion.mask;
         },
         "--colour"},
        {{"--color", "rgb888", "-f", "raw", "--byte-order", "le", "a.png"},
         [](const Options& o) { return o.conversion.ink.values.colour == ink::ColourFormat::Rgb888 && !o.conversion.layout.bigEndian; },
         "--color"},
        {{"--prefix", "gfx_", "--table", "icons", "a.png", "b.png"},
         [](const Options& o) { return o.prefix == "gfx_" && o.text.table == "icons"; }, "--prefix, --table"},
        {{"-f", "lvgl", "--grey", "8", "a.png"},
         [](const Options& o) { return o.conversion.ink.invert; }, "LVGL's L8 is brightness"},
        {{"-f", "lvgl", "--grey", "8", "--invert", "a.png"},
         [](const Options& o) { return !o.conversion.ink.invert; }, "LVGL's L8 drawn as the negative"},
        {{"-f", "lvgl8", "--colour", "rgb565", "a.png"},
         [](const Options& o) { return !o.conversion.layout.bigEndian; }, "LVGL 8's RGB565 for LV_COLOR_16_SWAP 0"},
        {{"-f", "lvgl8", "--colour", "rgb565", "--byte-order", "be", "a.png"},
         [](const Options& o) { return o.conversion.layout.bigEndian; }, "LVGL 8's RGB565 for LV_COLOR_16_SWAP 1"},
        {{"-f", "lvgl8", "--colour", "rgb888", "a.png"},
         [](const Options& o) { return !o.conversion.layout.bigEndian; }, "LVGL 8's 32-bit colours, blue first"},
        {{"-f", "micropython", "--grey", "2", "a.png"},
         [](const Options& o) { return o.conversion.layout.bitOrder == packing::BitOrder::LsbFirst; }, "GS2_HMSB"},
        {{"-f", "micropython", "--colour", "rgb565", "a.png"},
         [](const Options& o) { return !o.conversion.layout.bigEndian; }, "framebuf's RGB565"},
        {{"-f", "u8x8", "a.png"},
         [](const Options& o) { return o.conversion.layout.vertical && o.conversion.layout.bitOrder == packing::BitOrder::LsbFirst; },
         "u8x8 tiles"},
        {{"--palette", "white,black,#FF8000", "--planes", "--invert", "a.png"},
         [](const Options& o) {
             // The order of the palette is the order on the command line, so the third entry is
             // the hex colour: FF, 80 and 00 are 255, 128 and 0. The size is tested first, which
             // keeps p[2] from being read in a shorter list.
             const auto& p = o.conversion.ink.values.palette;
             return p.size() == 3 && p[2] == picture::Rgba{255, 128, 0, 255} && o.conversion.planes && o.conversion.ink.invert;
         },
         "--palette"},
        {{"--preview", "a.png"}, [](const Options& o) { return o.preview == Preview::Unicode && o.pictures == Args{"a.png"}; }, "preview"},
        {{"--preview=ascii", "a.png"}, [](const Options& o) { return o.preview == Preview::Ascii; }, "preview ascii"},
        {{"--preview-png", "p.png", "a.png"},
         [](const Options& o) {
             // With a file name alone the look is black ink on white paper without a grid. A zoom
             // of 0 means that none was asked for; it cannot come from the option, which accepts 1
             // to 64.
             const PngLook& l = o.previewLook;
             return o.previewPng == "p.png" && l.lit == picture::Rgba{0, 0, 0, 255} &&
                    l.paper == picture::Rgba{255, 255, 255, 255} && l.zoom == 0 && !l.grid;
         },
         "--preview-png"},
        {{"--preview-png", "p.png", "--preview-colours", "white,#102030", "--preview-zoom", "64", "--preview-grid", "a.png"},
         [](const Options& o) {
             // The first colour is the ink and the second the paper: #102030 is 16, 32 and 48. A
             // zoom of 64 is the largest accepted, and 65 is refused in the next test.
             const PngLook& l = o.previewLook;
             return l.lit == picture::Rgba{255, 255, 255, 255} && l.paper == picture::Rgba{16, 32, 48, 255} &&
                    l.zoom == 64 && l.grid;
         },
         "--preview-colours, zoom and grid"},
        {{"--preview-png", "p.png", "--preview-colors", "oled-yellow", "--preview-grid", "a.png"},
         [](const Options& o) {
             // A display's name stands for a pair of colours. The grid is allowed here although
             // the zoom is still 0: the rule that a grid needs a zoom of 3 or more applies to a
             // zoom that was given, not to one left open.
             return o.previewLook.lit == picture::Rgba{255, 224, 0, 255} && o.previewLook.paper == picture::Rgba{0, 0, 0, 255} &&
                    o.previewLook.zoom == 0 && o.previewLook.grid;
         },
         "a display's colours"},
        {{"-v", "a.png", "b.gif", "-"}, [](const Options& o) { return o.verbose && o.pictures == Args{"a.png", "b.gif", "-"}; }, "-v"},
        {{"--", "-odd.png"}, [](const Options& o) { return o.pictures == Args{"-odd.png"}; }, "--"},
        {{"-h"}, [](const Options& o) { return o.help; }, "-h"},
        {{"--version"}, [](const Options& o) { return o.version; }, "--version"},
    };
    // Nothing catches a usage error here, so a command line that is refused by mistake ends the
    // test at that case, and those after it do not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.holds(ParseOptions(c.args)));
    }
}

// The whole message is compared, not just the fact of an error, so a change of wording in the
// parser has to be made here too. Several lists in the messages name the formats or colours that
// are accepted; adding one of those changes more than one case.
TEST(CommandOptions, BadValuesAndConflicts) {
    // Many cases sit just outside a limit whose inside is accepted in the test above: 257 against
    // 256 for the threshold, 65 against 64 for the preview zoom. A side of 0 is fine for --resize
    // as long as the other is not 0, but not for --fit or --canvas. Giving an option twice is
    // refused even if both values are the same.
    const struct {
        Args args;
        // Serves twice, as the text to compare and as the trace that tells which case failed, so
        // two cases with the same message cannot be told apart by the trace alone.
        const char* message;
    } cases[] = {
        {{}, "no picture given"},
        {{"--frobnicate", "a.png"}, "unknown option '--frobnicate'"},
        {{"--vertcal", "a.png"}, "unknown option '--vertcal': did you mean --vertical?"},
        {{"--backgruond=black", "a.png"}, "unknown option '--backgruond=black': did you mean --background?"},
        {{"--thresh", "100", "a.png"}, "unknown option '--thresh': did you mean --threshold?"},
        {{"--preview-col", "lcd", "a.png"}, "unknown option '--preview-col': did you mean --preview-colours?"},
        {{"--preview-", "a.png"}, "unknown option '--preview-'"},
        {{"-t", "100", "-t", "120", "a.png"}, "--threshold is given twice ('100', then '120'): give it once"},
        {{"-o", "x.c", "a.png", "--output=y.c"}, "--output is given twice ('x.c', then 'y.c'): give it once"},
        {{"--brightness", "-20", "--brightness=-30", "a.png"}, "--brightness is given twice ('-20', then '-30'): give it once"},
        {{"--max-memory", "1M", "--max-memory", "1M", "a.png"}, "--max-memory is given twice ('1M', then '1M'): give it once"},
        {{"-f", "lvgl", "--lvgl-alpha=2", "a.png"}, "--lvgl-alpha takes no value: give --lvgl-alpha alone, without '=2'"},
        {{"-f", "lvgl", "--lvgl-alpha=8", "a.png"}, "--lvgl-alpha takes no value: give --lvgl-alpha alone, without '=8'"},
        {{"--vertical=false", "a.png"}, "--vertical takes no value: give --vertical alone, without '=false'"},
        {{"--verbose=", "a.png"}, "--verbose takes no value: give --verbose alone, without '='"},
        {{"--table", "wifi.png"},
         "--table takes a name for the table, not a picture: give it one before the pictures, such as --table icons wifi.png"},
        {{"--table", "icons/wifi.png", "battery.png"},
         "--table takes a name for the table, not a picture: give it one before the pictures, such as --table icons icons/wifi.png"},
        {{"-o"}, "--output needs a value"},
        {{"-p", "0", "a.png"}, "invalid value '0' for --pixels-per-byte: expected a whole number from 1 to 8"},
        {{"-p", "9", "a.png"}, "invalid value '9' for --pixels-per-byte: expected a whole number from 1 to 8"},
        {{"-p", "0x4", "a.png"}, "invalid value '0x4' for --pixels-per-byte: expected a whole number from 1 to 8"},
        {{"-t", "257", "a.png"}, "invalid value '257' for --threshold: expected a whole number from 0 to 256"},
        {{"-t", "-1", "a.png"}, "invalid value '-1' for --threshold: expected a whole number from 0 to 256"},
        {{"-t", "12x", "a.png"}, "invalid value '12x' for --threshold: expected a whole number from 0 to 256"},
        {{"--bit-order", "MSB", "a.png"}, "invalid value 'MSB' for --bit-order: expected msb or lsb"},
        {{"--dither", "ordered", "a.png"}, "invalid value 'ordered' for --dither: expected floyd-steinberg, atkinson or bayer"},
        {{"--background", "grey", "a.png"},
         "invalid value 'grey' for --background: expected black, white, red, yellow, green, blue, orange or #RRGGBB"},
        {{"--background", "#12345", "a.png"},
         "invalid value '#12345' for --background: expected black, white, red, yellow, green, blue, orange or #RRGGBB"},
        {{"--rotate", "45", "a.png"}, "invalid value '45' for --rotate: expected 90, 180 or 270"},
        {{"--fit", "128", "a.png"}, "invalid value '128' for --fit: expected WIDTHxHEIGHT, such as 128x64"},
        {{"--fit", "128x", "a.png"}, "invalid value '128x' for --fit: expected WIDTHxHEIGHT, such as 128x64"},
        {{"--fit", "0x64", "a.png"}, "invalid value '0x64' for --fit: expected sides from 1 to 65535, such as 128x64"},
        {{"--fit", "128X64", "a.png"}, "invalid value '128X64' for --fit: expected WIDTHxHEIGHT, such as 128x64"},
        {{"--canvas", "0x64", "a.png"}, "invalid value '0x64' for --canvas: expected sides from 1 to 65535, such as 128x64"},
        {{"--resize", "0x0", "a.png"}, "invalid value '0x0' for --resize: expected sides from 0 to 65535, not both 0, such as 128x0"},
        {{"--resize", "65536x1", "a.png"}, "invalid value '65536x1' for --resize: expected sides from 0 to 65535, not both 0, such as 128x0"},
        {{"--scale", "0", "a.png"}, "invalid value '0' for --scale: expected a whole number from 1 to 64"},
        {{"--scale", "65", "a.png"}, "invalid value '65' for --scale: expected a whole number from 1 to 64"},
        {{"--crop", "0,0,8", "a.png"}, "invalid value '0,0,8' for --crop: expected X,Y,WIDTH,HEIGHT, such as 0,8,128,48 (width and height 1 or more)"},
        {{"--crop", "0,0,8,8,8", "a.png"}, "invalid value '0,0,8,8,8' for --crop: expected X,Y,WIDTH,HEIGHT, such as 0,8,128,48 (width and height 1 or more)"},
        {{"--crop", "0,-1,8,8", "a.png"}, "invalid value '0,-1,8,8' for --crop: expected X,Y,WIDTH,HEIGHT, such as 0,8,128,48 (width and height 1 or more)"},
        {{"--crop", "0,0,0,8", "a.png"}, "invalid value '0,0,0,8' for --crop: expected X,Y,WIDTH,HEIGHT, such as 0,8,128,48 (width and height 1 or more)"},
        {{"--brightness", "101", "a.png"}, "invalid value '101' for --brightness: expected a whole number from -100 to 100"},
        {{"--contrast", "-", "a.png"}, "invalid value '-' for --contrast: expected a whole number from -100 to 100"},
        {{"--contrast", "1.5", "a.png"}, "invalid value '1.5' for --contrast: expected a whole number from -100 to 100"},
        {{"--gamma", "0.09", "a.png"}, "invalid value '0.09' for --gamma: expected a number from 0.1 to 10, such as 2.2"},
        {{"--gamma", "10.001", "a.png"}, "invalid value '10.001' for --gamma: expected a number from 0.1 to 10, such as 2.2"},
        {{"--gamma", "2.", "a.png"}, "invalid value '2.' for --gamma: expected a number from 0.1 to 10, such as 2.2"},
        {{"--gamma", ".5", "a.png"}, "invalid value '.5' for --gamma: expected a number from 0.1 to 10, such as 2.2"},
        {{"--gamma", "-1", "a.png"}, "invalid value '-1' for --gamma: expected a number from 0.1 to 10, such as 2.2"},
        {{"--fit", "64x64", "--resize", "32x32", "a.png"}, "--scale, --resize and --fit each set the size: give one of them"},
        {{"--scale", "2", "--fit", "64x64", "a.png"}, "--scale, --resize and --fit each set the size: give one of them"},
        {{"--align", "top", "a.png"}, "--align places the picture on a canvas: give --canvas WxH too"},
        {{"--canvas", "8x8", "--align", "middle", "a.png"}, "invalid value 'middle' for --align: expected centre, top-left, top, top-right, left, right, bottom-left, bottom or bottom-right"},
        {{"--flip", "both", "a.png"}, "invalid value 'both' for --flip: expected horizontal or vertical"},
        {{"-f", "png", "a.png"}, "invalid value 'png' for --format: expected c, arduino, u8g2, u8x8, lvgl, lvgl8, lvgl-bin, lvgl8-bin, micropython, rust, xbm, raw, raw-header, pack or classic"},
        {{"--preview=sixel", "a.png"}, "invalid value 'sixel' for --preview: expected unicode or ascii"},
        {{"--preview-zoom", "4", "a.png"}, "--preview-zoom needs --preview-png"},
        {{"--preview-grid", "a.png"}, "--preview-grid needs --preview-png"},
        {{"--preview-colours", "oled-blue", "a.png"}, "--preview-colours needs --preview-png"},
        {{"--preview-png", "-", "a.png"}, "--preview-png needs a file name: a PNG file is not shown on standard output"},
        {{"--preview-png", "x.c", "-o", "x.c", "a.png"}, "--preview-png and --output name the same file"},
        {{"--preview-png", "x.h", "--header", "x.h", "-o", "x.c", "a.png"}, "--preview-png and --header name the same file"},
        {{"--preview-png", "p.png", "--preview-zoom", "0", "a.png"},
         "invalid value '0' for --preview-zoom: expected a whole number from 1 to 64"},
        {{"--preview-png", "p.png", "--preview-zoom", "65", "a.png"},
         "invalid value '65' for --preview-zoom: expected a whole number from 1 to 64"},
        {{"--preview-png", "p.png", "--preview-zoom", "2", "--preview-grid", "a.png"},
         "--preview-grid needs --preview-zoom 3 or more, to leave room for the pixels"},
        {{"--preview-png", "p.png", "--preview-colours", "white", "a.png"},
         "invalid value 'white' for --preview-colours: expected LIT,PAPER (black, white, red, yellow, green, blue, "
         "orange or #RRGGBB) or a display: oled-white, oled-blue, oled-yellow, lcd, epaper, epaper-red"},
        {{"--preview-png", "p.png", "--preview-colours", "white,grey", "a.png"},
         "invalid value 'white,grey' for --preview-colours: expected LIT,PAPER (black, white, red, yellow, green, blue, "
         "orange or #RRGGBB) or a display: oled-white, oled-blue, oled-yellow, lcd, epaper, epaper-red"},
        {{"--preview-png", "p.png", "--preview-colours", "white,#ffffff", "a.png"},
         "--preview-colours gives ink and paper the same colour"},
        {{"--preview-png", "p.png", "--preview-colours", "oled-white", "--grey", "4", "a.png"},
         "--preview-colours colours one bit of ink: --grey, --colour and --palette are drawn in their own colours"},
        {{"-f", "classic", "--size-prefix", "little", "a.png"},
         "invalid value 'little' for --size-prefix: expected le, be, both or empty"},
        {{"--size-prefix", "le", "a.png"}, "--size-prefix needs --format classic"},
        {{"-t", "100", "--exact-black", "a.png"},
         "--threshold, --exact-black and --dither choose the ink rule: give one of them"},
        {{"--dither", "bayer", "--threshold", "100", "a.png"},
         "--threshold, --exact-black and --dither choose the ink rule: give one of them"},
        {{"--exact-black", "--background", "black", "a.png"},
         "--background has no effect with --exact-black, which does not look at transparency"},
        {{"-t", "Auto", "a.png"}, "invalid value 'Auto' for --threshold: expected a whole number from 0 to 256"},
        {{"-t", "auto", "--dither", "bayer", "a.png"},
         "--threshold, --exact-black and --dither choose the ink rule: give one of them"},
        {{"-t", "auto", "--grey", "4", "a.png"}, "--threshold cuts one bit a pixel: it cannot be used with --grey"},
        {{"--ink", "luma", "a.png"}, "invalid value 'luma' for --ink: expected alpha"},
        {{"--ink", "alpha", "-t", "auto", "a.png"},
         "--ink alpha takes the ink from opacity alone: --threshold cannot be used with it"},
        {{"--ink", "alpha", "--exact-black", "a.png"},
         "--ink alpha takes the ink from opacity alone: --exact-black cannot be used with it"},
        {{"--dither", "atkinson", "--ink", "alpha", "a.png"},
         "--ink alpha takes the ink from opacity alone: --dither cannot be used with it"},
        {{"--ink", "alpha", "--background", "black", "a.png"},
         "--background has no effect with --ink alpha, which does not look at colours"},
        {{"--ink", "alpha", "--grey", "4", "a.png"}, "--ink alpha chooses one bit a pixel: it cannot be used with --grey"},
        {{"-f", "xbm", "--vertical", "a.png"}, "--format xbm runs bytes along rows: --vertical cannot be used with it"},
        {{"-f", "xbm", "--bit-order", "msb", "a.png"},
         "--format xbm puts the first pixel in the least significant bit: --bit-order msb cannot be used with it"},
        {{"-f", "xbm", "-p", "4", "a.png"}, "--format xbm packs 8 pixels a byte: --pixels-per-byte 4 cannot be used with it"},
        {{"-f", "arduino", "--vertical", "a.png"},
         "--format arduino is for Adafruit GFX's drawBitmap, which reads rows, not columns: leave out --vertical "
         "(Adafruit_SSD1306 makes its pages itself), or give --format c --vertical for a display's own memory"},
        {{"-f", "arduino", "--grey", "8", "--vertical", "a.png"},
         "--format arduino is for Adafruit GFX's drawGrayscaleBitmap, which reads rows, not columns: leave out "
         "--vertical (Adafruit_SSD1306 makes its pages itself), or give --format c --vertical for a display's own memory"},
        {{"-f", "arduino", "--bit-order", "lsb", "a.png"},
         "--format arduino is for Adafruit GFX's drawBitmap, which reads the leftmost pixel from the most significant "
         "bit: leave out --bit-order lsb"},
        {{"-f", "arduino", "-p", "4", "a.png"},
         "--format arduino is for Adafruit GFX's drawBitmap, which reads 8 pixels a byte: leave out --pixels-per-byte 4"},
        {{"-f", "raw", "--crlf", "a.png"}, "--crlf cannot be used with --format raw, which has no lines"},
        {{"-f", "xbm", "--header", "a.h", "a.png"}, "--header needs --format c, arduino or pack"},
        {{"-f", "classic", "--header", "a.h", "a.png"}, "--header needs --format c, arduino or pack"},
        {{"-n", "logo", "a.png", "b.png"}, "--name needs exactly one picture"},
        {{"-n", "9lives", "a.png"}, "invalid value '9lives' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"-n", "int", "a.png"}, "invalid value 'int' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"-n", "my-logo", "a.png"}, "invalid value 'my-logo' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"-", "a.png", "-"}, "standard input ('-') can be read only once"},
        {{"-o", "", "a.png"}, "--output needs a file name, or - for standard output"},
        {{"-o", "x.c", "--header", "x.c", "a.png"}, "--header and --output name the same file"},
        {{"--grey", "3", "a.png"}, "invalid value '3' for --grey: expected 2, 4 or 8"},
        {{"--prefix", "_gfx", "a.png"}, "invalid value '_gfx' for --prefix: expected a letter, then letters, digits and single underscores"},
        {{"--prefix", "a__", "a.png"}, "invalid value 'a__' for --prefix: expected a letter, then letters, digits and single underscores"},
        {{"-n", "__x", "a.png"}, "invalid value '__x' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"-n", "_logo", "a.png"}, "invalid value '_logo' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"-n", "logo_", "a.png"}, "invalid value 'logo_' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"-n", "def", "a.png"}, "invalid value 'def' for --name: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"--table", "icons", "-f", "xbm", "a.png"},
         "--table needs --format c, arduino, u8g2, u8x8, lvgl, lvgl8, micropython, rust or pack"},
        {{"--table", "2x", "a.png"}, "invalid value '2x' for --table: expected a letter, then letters, digits and single underscores, not ending in one, and not a keyword"},
        {{"--table", "icons", "--frames", "a.gif"}, "--table lists pictures of one frame each: it cannot be used with --frames"},
        {{"--lvgl-alpha", "a.png"}, "--lvgl-alpha needs --format lvgl, lvgl8, lvgl-bin or lvgl8-bin"},
        {{"-f", "lvgl", "--lvgl-alpha", "--grey", "4", "a.png"}, "--lvgl-alpha is for one bit of ink"},
        {{"-f", "lvgl", "--colour", "rgb332", "a.png"}, "--format lvgl takes --colour rgb565 or rgb888"},
        {{"-f", "lvgl8", "--colour", "bgr565", "a.png"}, "--format lvgl8 takes --colour rgb565 or rgb888"},
        {{"-f", "lvgl8", "--colour", "rgb888", "--byte-order", "be", "a.png"},
         "--format lvgl8 writes the bytes LVGL reads, least significant first: --byte-order cannot be used with --colour rgb888"},
        {{"-f", "lvgl", "--colour", "rgb565", "--byte-order", "be", "a.png"},
         "--format lvgl writes the bytes LVGL reads, least significant first: --byte-order cannot be used with it"},
        {{"-f", "lvgl", "--grey", "4", "--mask", "a.png"}, "--format lvgl has no mask: --mask cannot be used with it"},
        {{"-f", "lvgl", "--grey", "4", "--vertical", "a.png"}, "--format lvgl runs bytes along rows: --vertical cannot be used with it"},
        {{"-f", "lvgl", "--vertical", "a.png"}, "--format lvgl runs bytes along rows: --vertical cannot be used with it"},
        {{"-f", "u8g2", "--vertical", "a.png"}, "--format u8g2 runs bytes along rows: --vertical cannot be used with it"},
        {{"-f", "u8x8", "--bit-order", "msb", "a.png"},
         "--format u8x8 puts the first pixel in the least significant bit: --bit-order msb cannot be used with it"},
        {{"-f", "u8g2", "--grey", "4", "a.png"},
         "--format u8g2 holds one bit of ink a pixel: --grey needs --format c, arduino, lvgl, lvgl8, lvgl-bin, lvgl8-bin, micropython, rust, raw, raw-header or pack"},
        {{"-f", "micropython", "--palette", "white,black", "a.png"},
         "--format micropython takes what framebuf does: one bit of ink, --grey 2, 4 or 8, or --colour rgb565"},
        {{"-f", "micropython", "--grey", "2", "--bit-order", "msb", "a.png"},
         "--format micropython puts the first of four pixels in the least significant bits (GS2_HMSB): --bit-order msb cannot be used with it"},
        {{"-f", "micropython", "--vertical", "--bit-order", "msb", "a.png"},
         "--format micropython puts the top pixel of a column in the least significant bit (MONO_VLSB): --bit-order msb cannot be used with --vertical"},
        {{"-f", "rust", "--colour", "rgb332", "a.png"},
         "--format rust takes embedded-graphics' colour types: one bit of ink, --grey 2, 4 or 8, or --colour rgb565, bgr565 or rgb888"},
        {{"--grey", "4", "-t", "100", "a.png"}, "--threshold cuts one bit a pixel: it cannot be used with --grey"},
        {{"--colour", "rgb565", "--exact-black", "a.png"}, "--exact-black chooses one bit a pixel: it cannot be used with --colour"},
        {{"--grey", "2", "-p", "4", "a.png"}, "--pixels-per-byte packs one bit a pixel: it cannot be used with --grey"},
        {{"--grey", "4", "--colour", "rgb565", "a.png"}, "--grey, --colour and --palette choose what a pixel holds: give one of them"},
        {{"--colour", "rgb555", "a.png"}, "invalid value 'rgb555' for --colour: expected rgb565, bgr565, rgb332, rgb888, rgb565-swapped, rgb666, "
                                               "rgb444, rgb565a8, argb8888, argb8888-premultiplied, argb8565, argb1555, argb4444, al88, a1, a2, a4 or a8"},
        {{"--colour", "rgb565", "--vertical", "a.png"},
         "--colour rgb565 writes one 16-bit value a pixel, rows in order: --vertical cannot be used with it"},
        {{"--colour", "rgb565", "--invert", "a.png"}, "--invert cannot be used with --colour, which keeps the colours as they are"},
        {{"--palette", "red", "a.png"}, "--palette needs two colours or more"},
        {{"--palette", "white,pink", "a.png"},
         "invalid value 'pink' for --palette: expected black, white, red, yellow, green, blue, orange, #RRGGBB or - for a code left unused"},
        {{"--palette", "white,#ff0000,red", "a.png"}, "--palette names red twice"},
        {{"--palette", "white,black", "--invert", "a.png"},
         "--invert with --palette needs --planes: it makes 0 the ink of every plane"},
        {{"--planes", "a.png"}, "--planes needs --palette"},
        {{"--mask", "a.png"}, "--mask needs --grey or --colour"},
        {{"--palette", "white,black", "--mask", "a.png"}, "--mask needs --grey or --colour"},
        {{"--grey", "4", "--byte-order", "le", "a.png"},
         "--byte-order needs --colour rgb565, bgr565 or rgb888, whose values take more than a byte"},
        {{"--colour", "rgb565", "--byte-order", "le", "a.png"},
         "--byte-order orders the bytes of --format raw: --format c writes each 16-bit value as one word"},
        {{"--colour", "rgb565", "-f", "raw", "--byte-order", "middle", "a.png"}, "invalid value 'middle' for --byte-order: expected be or le"},
        {{"--grey", "4", "-f", "xbm", "a.png"}, "--format xbm holds one bit of ink a pixel: --grey needs --format c, arduino, lvgl, lvgl8, lvgl-bin, lvgl8-bin, micropython, rust, raw, raw-header or pack"},
        {{"--palette", "white,black,red", "--planes", "-f", "classic", "a.png"},
         "--format classic holds one bit of ink a pixel: --palette needs --format c, arduino, lvgl, lvgl8, lvgl-bin, lvgl8-bin, micropython, rust, raw, raw-header or pack"},
    };
    // The failure in the middle is reported without leaving the loop, so one run lists each
    // command line that was wrongly accepted. Only usage errors are caught: an exception of
    // another type ends the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ParseOptions(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // One side is made a std::string so that the characters are compared. Two plain
            // character pointers would be compared by address.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A loose search: the name may stand anywhere in the help, and a short name such as --preview is
// also found inside --preview-png. The next test makes up for that by reading the option lines
// name by name.
TEST(CommandOptions, HelpNamesEveryOptionWithExamples) {
    const std::string help = HelpText();
    for (const char* option :
         {"--output", "--header", "--format", "--name", "--frames", "--crlf", "--size-prefix", "--vertical", "--fit",
          "--pixels-per-byte", "--bit-order", "--threshold", "--exact-black", "--dither", "--invert", "--background",
          "--rotate", "--flip", "--preview", "--verbose", "--help", "--version", "--grey", "--colour", "--palette",
          "--planes", "--mask", "--byte-order", "--no-orient", "--ink alpha", "--threshold auto", "--crop", "--trim", "--gamma", "--contrast", "--brightness",
          "--scale", "--resize", "--canvas", "--align", "--preview-png", "--preview-colours", "--preview-zoom",
          "--preview-grid", "Examples:"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The word table is what the command line and the web page both read: an option the
// help names and the table lacks would be unknown to both, one the table has and the
// help does not would be hidden.
TEST(CommandOptions, TheWordTableHoldsEveryOptionOfTheHelp) {
    // Two sets are built, the names in the table and the names at the start of the help's option
    // lines, and then compared in both directions. As sets they take no notice of order or of a
    // name that turns up twice.
    std::set<std::string> table;
    for (const OptionWord& word : OptionWordTable()) {
        // Exactly one of the two pointers must be set: a word either takes a text value or is a
        // flag. Both set or both null would make the two sides of the comparison equal and fail.
        EXPECT_NE(word.text == nullptr, word.flag == nullptr) << word.names;
        const std::string names = word.names;
        // Splits the names at their commas. The loop has no condition of its own because the last
        // name has no comma after it: it must be stored first, and the break below then ends the
        // loop.
        for (std::size_t start = 0;;) {
            const std::size_t comma = names.find(',', start);
            // Without another comma the rest of the string is taken, which is what npos as a
            // length means. With one, the length is the distance to it, so the comma itself stays
            // out of the name.
            table.insert(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // Those CLI11 reads itself: they stop the run, take a value only with "=", or are
    // the command's own, not a setting of the picture.
    const std::set<std::string> apart = {"-h", "--help", "--version", "--preview", "-v", "--verbose", "--max-memory",
                                         "--max-output"};
    std::set<std::string> helped;
    const std::string help = HelpText();
    // An option's line: "  -o, --output FILE ..." or "      --vertical ...".
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
        // For an empty line this finds the next line end at once, which gives an indent of 0 and
        // drops the line in the test below.
        const std::size_t from = help.find_first_not_of(' ', at + 1);
        // The indent tells option lines from the rest: 2 spaces before a short name, 6 before a
        // long name without one. In "\n  -o" with the line end at 0 the dash is at 3, and 3 - 0 -
        // 1 is 2. A help text laid out with other indents would slip past unread, so this has to
        // change along with it.
        if (from == std::string::npos || (from - at - 1 != 2 && from - at - 1 != 6)) continue;
        const std::string line = help.substr(from, help.find('\n', from) - from);
        // Reads names for as long as they start with a dash. A line with the right indent that
        // starts with a word yields nothing.
        for (std::size_t start = 0; start < line.size() && line[start] == '-';) {
            // For "-o, --output FILE" the first stop is at 2, giving "-o"; the ", " there moves
            // the start to 4. The next stop is at 12, giving "--output", and the space before FILE
            // ends the list. "=" and "[" are stops too, so that a value written against the name
            // does not become part of it.
            const std::size_t end = line.find_first_of(" ,=[", start);
            helped.insert(line.substr(start, end - start));
            // The test for npos has to come first: comparing at a position beyond the end of the
            // string would throw.
            if (end == std::string::npos || line.compare(end, 2, ", ") != 0) break;
            start = end + 2;
        }
    }
    // Guards the comparison that follows. If the layout of the help changed so that no line was
    // recognised, the first loop below would have nothing to check and would pass in silence.
    EXPECT_GT(helped.size(), 40u);
    for (const std::string& option : helped)
        EXPECT_TRUE(table.count(option) == 1 || apart.count(option) == 1) << option;
    // The other direction: a name in the table must have its line in the help. Three second
    // spellings, --gray, --color and --preview-colors, are excused, since the help may list the
    // main spelling only.
    for (const std::string& option : table) {
        if (option != "--gray" && option != "--color" && option != "--preview-colors") {
            EXPECT_EQ(helped.count(option), 1u) << option;
        }
    }
}

TEST(CommandPreview, ExactArt) {
    // 5 x 3: an X with a full bottom row, packed vertically, least significant bit first.
    Look o;
    // Changes only the direction of the bytes and leaves the other settings of the look at their
    // defaults, one bit of ink a pixel among them.
    o.layout.vertical = true;
    // One byte a column, the top pixel in the lowest bit. 0x05 is binary 101, so ink at the top
    // and bottom; 0x06 is 110, the middle and bottom; 0x04 is the bottom alone and 0x07 all three.
    // Read across, the rows are #.#.#, .#..# and #####.
    const std::vector<std::uint8_t> bytes = {0x05, 0x06, 0x05, 0x04, 0x07};
    // At full size ASCII takes one character a pixel. In the last check below, 5 pixels do not fit
    // 4 columns and are halved: the first block has 2 of 4 pixels inked and gives "+", the second
    // 1 of 4 and gives ":". The third is only one pixel wide, both inked, and gives "#": pixels
    // outside the picture do not lower the share.
    EXPECT_EQ(RenderPreview("x", bytes, 5, 3, o, Preview::Ascii, 80), "x (5 x 3 pixels):\n#.#.#\n.#..#\n#####\n");
    // Quadrants, 2 x 2 pixels a character; the last column and row are half outside.
    EXPECT_EQ(RenderPreview("x", bytes, 5, 3, o, Preview::Unicode, 80),
              "x (5 x 3 pixels):\n\u259A\u2598\u258C\n\u2580\u2580\u2598\n");
    // 1:1 as long as the quadrants fit: 5 pixels take 3 columns.
    EXPECT_EQ(RenderPreview("x", bytes, 5, 3, o, Preview::Unicode, 3),
              "x (5 x 3 pixels):\n\u259A\u2598\u258C\n\u2580\u2580\u2598\n");
    // Wider than the terminal: each 2 x 2 block a character, its shade the share of ink.
    EXPECT_EQ(RenderPreview("x", bytes, 5, 3, o, Preview::Ascii, 4),
              "x (5 x 3 pixels, shown 1:2 to fit 4 columns):\n+:#\n###\n");
}

TEST(CommandPreview, ScaledDownCellsShowTheirShareOfInk) {
    // Five blocks of 4 x 4 pixels with 0, 1, 7, 15 and 16 of them ink, then one whose
    // top left 2 x 2 alone is ink; shown 1:2, each block is one character.
    dwtest::Grid g = dwtest::BlankGrid(24, 4);
    // 1 and 15 are the counts next to empty and full. They must show as a light and a dark shade,
    // not as blank or solid, so that a lone dot or a small hole in a large picture does not vanish
    // when it is scaled down.
    const int shares[] = {0, 1, 7, 15, 16};
    // Fills a block row by row: with 7 pixels the first row of 4 is full and the second has 3.
    // Block b starts at column 4 * b, so the five blocks take columns 0 to 19.
    for (int b = 0; b < 5; ++b)
        for (int i = 0; i < shares[b]; ++i) g.set(4 * b + i % 4, i / 4, true);
    // The sixth block starts at column 20. Its quadrants are each wholly ink or wholly paper, so
    // it is drawn as an exact quadrant and not as a shade, although a quarter of it is ink. Only
    // the first pair is spelled out, which gives the list its type.
    for (auto [x, y] : {std::pair{20, 0}, {21, 0}, {20, 1}, {21, 1}}) g.set(x, y, true);
    Look look;
    // At 1:2 a Unicode character covers 4 x 4 pixels, since it has two quadrants each way and each
    // quadrant stands for 2 x 2; 24 pixels thus take the 6 columns allowed. An ASCII character
    // stands for a single block, so the same width needs 1:4 in the second check.
    const std::vector<std::uint8_t> bytes = dwtest::ReferencePack(g, 8, false, true);
    EXPECT_EQ(RenderPreview("s", bytes, 24, 4, look, Preview::Unicode, 6),
              "s (24 x 4 pixels, shown 1:2 to fit 6 columns):\n \u2591\u2592\u2593\u2588\u2598\n");
    // One character a 4 x 4 block in ASCII too; the last block is a quarter ink.
    EXPECT_EQ(RenderPreview("s", bytes, 24, 4, look, Preview::Ascii, 6),
              "s (24 x 4 pixels, shown 1:4 to fit 6 columns):\n.:+%#:\n");
    // Every quadrant, each character's lit quadrants counting 1, 2, 4, 8 from the top left.
    dwtest::Grid all = dwtest::BlankGrid(32, 2);
    for (int q = 0; q < 16; ++q)
        for (int bit = 0; bit < 4; ++bit)
            if (q >> bit & 1) all.set(2 * q + (bit & 1), bit >> 1, true);
    EXPECT_EQ(RenderPreview("q", dwtest::ReferencePack(all, 8, false, true), 32, 2, look, Preview::Unicode, 80),
              "q (32 x 2 pixels):\n \u2598\u259D\u2580\u2596\u258C\u259E\u259B\u2597\u259A\u2590\u259C\u2584\u2599"
              "\u259F\u2588\n");
}

TEST(CommandPreview, WidthFromTheTerminalThenColumnsThen80) {
    // A terminal width other than 0 wins, whatever the variable says. The variable counts only if
    // all of it is a number of 1 or more that fits: "40x" is not read as 40, and 99999999999 is
    // beyond a 32-bit int, so both fall back to 80 just like an empty or missing one.
    const struct {
        int terminal;
        const char* variable;
        int columns;
    } cases[] = {
        {120, "40", 120}, {0, "40", 40}, {0, "1", 1}, {0, nullptr, 80}, {0, "", 80},
        {0, "wide", 80}, {0, "40x", 80}, {0, "0", 80}, {0, "-5", 80}, {0, "99999999999", 80},
    };
    for (const auto& c : cases) {
        // The missing variable is a null pointer, which cannot be printed as text, so it gets a
        // word of its own. That also keeps it apart from the case where the variable is set but
        // empty.
        SCOPED_TRACE(c.variable == nullptr ? "unset" : c.variable);
        EXPECT_EQ(PreviewColumns(c.terminal, c.variable), c.columns);
    }
}

TEST(CommandPreview, ShadesRampsAndColours) {
    // Four levels of ink along a row: none, light, dark, full.
    Look grey;
    // With the ink setting off, the bits of a pixel are a code to be looked up in the list of
    // colours, here two bits for four entries.
    grey.ink = false;
    grey.bits = 2;
    // The position in the list is the code, so the order matters: code 0 is white and code 3 is
    // black, in steps of 85. Higher codes are darker and must give denser characters.
    for (int g : {255, 170, 85, 0}) {
        const auto v = static_cast<std::uint8_t>(g);
        grey.colours.push_back(picture::Rgba{v, v, v, 255});
    }
    const std::vector<std::uint8_t> levels = {0x1B};  // 0, 1, 2, 3, first in the top bits
    // Blank, light, dark and full, in the order of the codes. When the same row is squeezed into 2
    // columns at the end of this test, each character shows a mean: of 255 and 170 on the left, of
    // 85 and 0 on the right.
    EXPECT_EQ(RenderPreview("g", levels, 4, 1, grey, Preview::Ascii, 80), "g (4 x 1 pixels):\n -*@\n");
    EXPECT_EQ(RenderPreview("g", levels, 4, 1, grey, Preview::Unicode, 80),
              "g (4 x 1 pixels):\n \u2591\u2593\u2588\n");
    // A terminal that takes 24-bit colour: half blocks, the top row as the foreground.
    Look colour;
    // Here a pixel holds its colour directly in 16 bits, so the list of colours stays empty and
    // the format says how to read the bits.
    colour.ink = false;
    colour.bits = 16;
    colour.colour = ink::ColourFormat::Rgb565;
    // Two bytes a pixel, the high byte first: 0xF800 has the five red bits set, 0x07E0 the six
    // green ones. The picture is one pixel wide, so the second pair is the row below.
    const std::vector<std::uint8_t> words = {0xF8, 0x00, 0x07, 0xE0};  // red above green
    // The last argument says that the terminal takes 24-bit colour. One character then carries two
    // rows: the upper half block is drawn in the foreground colour, red, and what it leaves free
    // shows the background, green. The colours are reset before the line end, so that they do not
    // run on into the next line.
    EXPECT_EQ(RenderPreview("c", words, 1, 2, colour, Preview::Unicode, 80, true),
              "c (1 x 2 pixels):\n\x1b[38;2;255;0;0m\x1b[48;2;0;255;0m\u2580\x1b[0m\n");
    // Wider than the terminal: the mean of each block.
    EXPECT_EQ(RenderPreview("g", levels, 4, 1, grey, Preview::Ascii, 2), "g (4 x 1 pixels, shown 1:2 to fit 2 columns):\n.#\n");
}

TEST(CommandPreview, PngOfNoPixelsOrTooManyIsRefused) {
    // Stands in for the pixels of each picture here. It can be empty, even for a picture said to
    // be 40000000 wide, because the size must be refused before a pixel is read.
    const std::vector<std::uint8_t> none;
    const Look look;
    dwtest::StringSink sink;
    PngLook png;
    // A side of a PNG file is at most 2147483647. The second case is 40000000 times 64, or
    // 2560000000 pixels wide. In the third neither picture is too high by itself: each takes
    // 1200000000 rows, and together with 40 rows more, one pixel at this zoom, they come to
    // 2400000040. The sum must be worked out in more than 32 bits to be noticed.
    const struct {
        // Each entry holds pointers to the byte vector and the look declared above, so those must
        // outlive the table.
        std::vector<Shown> shown;
        int zoom;
        std::string message;
    } cases[] = {
        {{Shown{&none, 0, 0, &look}, Shown{&none, 3, 0, &look}}, 0,
         "No pixels to draw: a PNG file needs a picture of one pixel or more"},
        {{Shown{&none, 40000000, 1, &look}}, 64,
         "The preview would be 2560000000 x 64 pixels, more than a PNG file holds: give a smaller --preview-zoom"},
        {{Shown{&none, 1, 30000000, &look}, Shown{&none, 1, 30000000, &look}}, 40,
         "The preview would be 40 x 2400000040 pixels, more than a PNG file holds: give a smaller --preview-zoom"},
    };
    for (const auto& c : cases) {
        // The look is shared by the cases and only its zoom changes. The first case leaves it at
        // 0, so a picture without pixels is refused before any zoom has to be worked out for it.
        png.zoom = c.zoom;
        try {
            WritePreviewPng(sink, c.shown, png);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The sink is shared as well, so this one check covers the three cases: a refusal comes before
    // the first byte is written, and no half-finished file is left behind.
    EXPECT_EQ(sink.text, "");
}

// A run with standard input, output and error in memory.
struct InProcess {
    // What the command reads when a picture is given as "-". It has to be filled before Run is
    // called.
    std::vector<std::uint8_t> input;
    // The text of both streams is kept from one Run to the next and not cleared, so a test that
    // compares whole output uses a new object for each run.
    dwtest::StringSink out, err;
    // Says whether standard output counts as a terminal, which bytes that are not text must not be
    // written to. The width below belongs to standard error instead, where the preview goes.
    bool terminal = false;
    int columns = 0;                  // the terminal's width behind standard error
    const char* variable = nullptr;   // COLUMNS
    // Returns the exit status: 0 when it worked, and in the tests below 2 for a usage error and 1
    // for a picture that cannot be read. The console is made anew for each run, so the fields can
    // be changed between runs.
    int Run(const Args& args) {
        // The input is passed as a function, so it is opened only when it is asked for. The
        // function reads this object's field, so the object must stay alive while the command
        // runs. The values follow the order of the console's members, and a member added there in
        // the middle would shift them.
        const Console console{[this] { return platform::MemoryInputFile(input); }, out, err, terminal, columns, false, nullptr, variable};
        // The namespace has to be written out: the member function of the same name hides the free
        // one.
        return cli::Run(args, console);
    }
};

TEST(CommandRun, WritesThroughTheConsoleItIsGiven) {
    InProcess run;
    dwtest::Grid g = dwtest::BlankGrid(9, 2);
    // One pixel in the first column and one in the ninth. Nine pixels take two bytes a row, the
    // second holding a single pixel in its top bit, so the rows are 0x80 0x00 and 0x00 0x80.
    g.set(0, 0, true), g.set(8, 1, true);
    run.input = dwtest::WriteBmp(g, dwtest::BmpOptions{});
    EXPECT_EQ(run.Run({"-f", "classic", "--exact-black", "-"}), 0);
    // The classic format ends its lines with CR and LF and leaves the array's size out. A picture
    // from standard input has no file name to be called after, so its array is named "image".
    EXPECT_NE(run.out.text.find("const unsigned char image [] = {\r\n0x80, 0x00, 0x00, 0x80, \r\n};\r\n"),
              std::string::npos)
        << run.out.text;
    // With ink found there is nothing to warn about, and the error stream must be wholly empty,
    // since scripts may take any text there for a problem.
    EXPECT_EQ(run.err.text, "");

    // The second run checks that a warning is only that: it goes to standard error, the status
    // stays 0 and the array is still written, with a byte for each of the four rows.
    InProcess blank;
    blank.input = dwtest::WriteBmp(dwtest::BlankGrid(4, 4), dwtest::BmpOptions{});
    EXPECT_EQ(blank.Run({"-n", "blank", "--exact-black", "-"}), 0);
    EXPECT_EQ(blank.err.text,
              "dotwright: standard input: warning: no pixel is ink as pure black; every pixel has luma 0: there is "
              "nothing to tell apart\n");
    EXPECT_NE(blank.out.text.find("const unsigned char blank[4] = {\n    0x00, 0x00, 0x00, 0x00\n};\n"),
              std::string::npos);
}

// --exact-black looks at a transparent GIF pixel's own colour, as in PNG and BMP; the
// other rules put it over the background.
TEST(CommandRun, ExactBlackSeesTheColourOfTransparentGifPixels) {
    dwtest::GifFile gif;
    gif.width = 8, gif.height = 1;
    // Entry 0 is black and entry 1 is white. The frame below makes entry 0 the transparent one, so
    // that black and transparent are the same pixels and the rules can be told apart by what they
    // do with them.
    gif.globalTable = {{0, 0, 0}, {255, 255, 255}};
    dwtest::GifFrame f;
    // Taking index 0 as ink, the row 0 1 0 0 1 1 1 0 gives the bits 10110001, which is 0xB1.
    f.width = 8, f.height = 1, f.transparent = 0, f.indexes = {0, 1, 0, 0, 1, 1, 1, 0};
    gif.frames = {f};
    const std::vector<std::uint8_t> file = dwtest::WriteGif(gif);
    // By its own colour a transparent pixel is black, hence 0xB1. Laid over white, the default, it
    // turns white like the others and nothing is left, hence 0x00. Laid over black it is ink
    // again, which shows that the background decides and not the transparency itself.
    const struct {
        std::vector<std::string> args;
        const char* bytes;
    } cases[] = {
        {{"-n", "g", "--exact-black", "-"}, "0xB1"},
        {{"-n", "g", "-"}, "0x00"},
        {{"-n", "g", "--background", "black", "-"}, "0xB1"},
    };
    for (const auto& c : cases) {
        InProcess run;
        run.input = file;
        EXPECT_EQ(run.Run(c.args), 0);
        EXPECT_NE(run.out.text.find(std::string("const unsigned char g[1] = {\n    ") + c.bytes + "\n};\n"), std::string::npos)
            << run.out.text;
    }
}

// A JPEG is turned as its EXIF orientation says, unless --no-orient; the turn comes
// before --rotate.
TEST(CommandRun, JpegOrientationAndNoOrient) {
    dwtest::JpegImage im;
    // JPEG loses detail within blocks of 8 x 8 pixels. The picture is two such blocks side by
    // side, each of one flat grey, so the edge between black and white lies between blocks and
    // stays sharp enough for exact bytes to be expected.
    im.width = 16, im.height = 8, im.quality = 100;
    // Samples go in row by row, three to a pixel with the same value, so the picture has no
    // colour.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 3; ++k) im.samples.push_back(x < 8 ? 0 : 255);  // black on the left
    im.orientation = 6;  // to be turned a quarter clockwise: black on top
    // Turned, the picture is 8 wide and 16 high: eight rows of 0xFF, then eight of 0x00. Left as
    // stored, each row is 0xFF 0x00. With --rotate 180 on top, the white half comes first; the
    // stored picture turned by 180 alone would alternate instead, so this shows that both turns
    // were made.
    const struct {
        Args args;
        const char* text;
    } cases[] = {
        {{"-f", "xbm", "-n", "p", "-"}, "#define p_width 8\n#define p_height 16\n"},
        {{"-f", "xbm", "-n", "p", "--no-orient", "-"}, "#define p_width 16\n#define p_height 8\n"},
        {{"-n", "p", "-"}, "0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00"},
        {{"-n", "p", "--no-orient", "-"}, "0xFF, 0x00, 0xFF, 0x00"},
        {{"-n", "p", "--rotate", "180", "-"}, "0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF"},
    };
    for (const auto& c : cases) {
        InProcess run;
        // The search is for a part of the output: the sizes for the first two cases, the start of
        // the bytes for the others. Text before and after it may change without breaking the test.
        run.input = dwtest::WriteJpeg(im);
        EXPECT_EQ(run.Run(c.args), 0);
        EXPECT_NE(run.out.text.find(c.text), std::string::npos) << run.out.text;
    }
}

TEST(CommandRun, ThePreviewTakesTheTerminalsWidthThenColumnsThen80) {
    // Two rows make one line of quadrants at 1:1, so the preview is a title and a single line of
    // characters, which is all the loop below has to measure.
    const std::vector<std::uint8_t> wide = dwtest::PlainBmp(dwtest::RandomGrid(200, 2, 7));
    // A character covers two pixels at 1:1, so 200 pixels just fit 100 columns. One column fewer
    // forces 1:2, four pixels a character, giving 50. For 40 columns 50 is still too many, and 1:3
    // gives 200 / 6, rounded up to 34. The scale is thus the smallest whole one that fits, not one
    // that fills the width.
    const struct {
        int columns;
        const char* variable;
        std::string title;
        std::size_t characters;  // a line
    } cases[] = {
        {100, "40", "image (200 x 2 pixels):", 100},
        {99, nullptr, "image (200 x 2 pixels, shown 1:2 to fit 99 columns)", 50},
        {0, "40", "image (200 x 2 pixels, shown 1:3 to fit 40 columns)", 34},
        {0, nullptr, "image (200 x 2 pixels, shown 1:2 to fit 80 columns)", 50},
        {0, "many", "image (200 x 2 pixels, shown 1:2 to fit 80 columns)", 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        InProcess run;
        run.input = wide;
        run.columns = c.columns;
        run.variable = c.variable;
        // A failed run would leave no preview to take apart, so the test stops here instead of
        // going on. The arrays go to standard output and the preview to standard error, so the two
        // do not mix.
        ASSERT_EQ(run.Run({"--preview", "-o", "-", "-"}), 0);
        // Only the start is compared, because some of the expected titles leave out the colon at
        // the end.
        EXPECT_EQ(run.err.text.substr(0, c.title.size()), c.title);
        // The line after the title: from behind the first line end up to the next one.
        const std::size_t second = run.err.text.find('\n') + 1;
        const std::string line = run.err.text.substr(second, run.err.text.find('\n', second) - second);
        std::size_t characters = 0;
        // Counts characters, not bytes. In UTF-8 the bytes after the first of a character have the
        // form 10xxxxxx, so those are passed over: a block character of three bytes counts once, a
        // space also once. The cast keeps the test free of the sign of char.
        for (char ch : line) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1u : 0u;
        EXPECT_EQ(characters, c.characters);
    }
}

TEST(CommandRun, FailuresAreOneLineAndAStatus) {
    // No input is set, yet the error is about the output and not about an unreadable picture: the
    // terminal is checked before the picture is read. This is a usage error, so the status is 2
    // and the message ends by pointing to the help.
    InProcess terminal;
    terminal.terminal = true;
    EXPECT_EQ(terminal.Run({"-f", "raw", "-"}), 2);
    EXPECT_EQ(terminal.err.text,
              "dotwright: --format raw writes bytes, not text: give -o FILE or send standard output to a file or "
              "pipe (try 'dotwright --help')\n");
    // No byte may have reached the terminal before the refusal.
    EXPECT_EQ(terminal.out.text, "");

    // Two bytes that start none of the known formats. The command line itself is fine, so the
    // status is 1 and there is no pointer to the help; the message names the source as standard
    // input, since "-" would tell the reader little.
    InProcess notPicture;
    notPicture.input = {'h', 'i'};
    EXPECT_EQ(notPicture.Run({"-"}), 1);
    EXPECT_EQ(notPicture.err.text,
              "dotwright: standard input: Not a picture: the file is not BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM\n");
    EXPECT_EQ(notPicture.out.text, "");

    // Asking for the version needs no picture and reads no input. The answer is what was asked
    // for, so it goes to standard output with status 0. The number is taken from the shared
    // constant, so a new version needs no change here.
    InProcess help;
    EXPECT_EQ(help.Run({"--version"}), 0);
    EXPECT_EQ(help.out.text, std::string("dotwright ") + kVersion + "\n");
}

}  // namespace
}  // namespace dotwright::cli
