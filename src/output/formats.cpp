// The table of text formats: a new format is a writer of its own and a row here.
#include "output/formats.hpp"

#include <cctype>

#include "output/binary_files.hpp"
#include "output/c_text.hpp"
#include "output/classic_text.hpp"
#include "output/lvgl_bin.hpp"
#include "output/lvgl_text.hpp"
#include "output/micropython_text.hpp"
#include "output/rust_text.hpp"
#include "output/u8g2_text.hpp"
#include "output/writer.hpp"
#include "output/xbm_text.hpp"
#include "platform/paths.hpp"

namespace dotwright::output {
namespace {

// Frame after frame, each frame's arrays in order.
void WriteRaw(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions&) {
    // All arrays of one frame come before the next frame, so two arrays of two frames are written
    // A0, B0, A1, B1. FrameCount reads the first array alone, so every array must have at least as
    // many frames as that one.
    for (const auto& p : pictures)
        for (std::size_t f = 0; f < FrameCount(p); ++f)
            for (const auto& a : p.arrays)
                if (const auto& bytes = a.frames[f]; !bytes.empty())
                    sink.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::string> NoNames(const ConvertedPicture&) { return {}; }
std::vector<std::string> NoOwnNames(const std::string&, const ConvertedPicture&) { return {}; }

// Only the first array is written. A picture without arrays has a FrameCount of 0, so the loop
// ends before arrays[0] is touched.
void WriteClassic(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o) {
    for (const auto& p : pictures)
        for (std::size_t f = 0; f < FrameCount(p); ++f)
            WriteClassicArray(sink, ArrayName(p, p.arrays[0], f), p.width, p.height, o.sizePrefix, p.arrays[0].frames[f]);
}

// Makes the same ArrayName calls in the same order as WriteClassic; a change to one must be made
// in the other, or the reported names no longer match those in the text.
std::vector<std::string> ClassicNames(const ConvertedPicture& p) {
    std::vector<std::string> names;
    for (std::size_t f = 0; f < FrameCount(p); ++f) names.push_back(ArrayName(p, p.arrays[0], f));
    return names;
}

// With no member set, LayoutRefusal refuses nothing and ApplyRule changes nothing.
constexpr LayoutRule kAnyLayout{};
// X BitMaps, and u8g2's drawXBMP, run along rows, eight pixels a byte, the leftmost in bit 0.
constexpr LayoutRule kXbmLayout{.vertical = false, .bitOrder = packing::BitOrder::LsbFirst, .pixelsPerByte = 8};
// u8x8's tiles are columns of eight pixels, the top one in bit 0.
constexpr LayoutRule kTileLayout{.vertical = true, .bitOrder = packing::BitOrder::LsbFirst, .pixelsPerByte = 8};
// LVGL, framebuf's MONO_HLSB and embedded-graphics: rows, the leftmost in bit 7.
constexpr LayoutRule kRowsLayout{.vertical = false, .bitOrder = packing::BitOrder::MsbFirst, .pixelsPerByte = 8};

// Order matters twice: the first row is the default, and TextFormatNames lists names in this
// order. The members of a row must follow the order of their declaration in TextFormat, as
// designated initialisers require. A row without .fit leaves it null, which FitFormat tests for.
const TextFormat kFormats[] = {
    {.name = "c", .summary = "(default)", .ending = ".c", .layout = kAnyLayout, .tables = true, .words = true,
     .addImages = true, .write = WriteC, .writeHeader = WriteCHeader, .names = CNames, .ownNames = COwnNames},
    {.name = "arduino", .summary = "(PROGMEM, for Adafruit GFX)", .ending = ".h", .layout = kAnyLayout, .tables = true,
     .words = true, .addImages = true, .write = WriteArduino, .writeHeader = WriteArduinoHeader, .names = CNames,
     .ownNames = ArduinoOwnNames, .fit = FitArduino},
    {.name = "u8g2", .summary = "(drawXBMP)", .ending = ".h", .layout = kXbmLayout, .oneBit = true, .tables = true,
     .write = WriteU8g2, .names = U8g2Names, .ownNames = U8g2OwnNames},
    {.name = "u8x8", .summary = "(drawTile)", .ending = ".h", .layout = kTileLayout, .oneBit = true, .tables = true,
     .write = WriteU8x8, .names = U8x8Names, .ownNames = U8x8OwnNames},
    {.name = "lvgl", .summary = "(LVGL 9)", .ending = ".c", .layout = kRowsLayout, .tables = true, .lvglAlpha = true,
     .compresses = true, .addImages = true, .write = WriteLvgl9, .names = LvglNames, .ownNames = LvglOwnNames,
     .fit = FitLvgl9, .shown = ShownLvgl9},
    {.name = "lvgl8", .summary = "(LVGL 8)", .ending = ".c", .layout = kRowsLayout, .tables = true, .lvglAlpha = true,
     .addImages = true, .write = WriteLvgl8, .names = LvglNames, .ownNames = LvglOwnNames, .fit = FitLvgl8,
     .caution = CautionLvgl8, .shown = ShownLvgl8},
    {.name = "lvgl-bin", .summary = "(an LVGL 9 .bin file)", .ending = ".bin", .layout = kRowsLayout, .binary = true,
     .lvglAlpha = true, .compresses = true, .onePicture = true, .addImages = true, .write = WriteLvgl9Bin,
     .names = NoNames, .ownNames = NoOwnNames, .fit = FitLvgl9, .shown = ShownLvgl9},
    {.name = "lvgl8-bin", .summary = "(an LVGL 8 .bin file)", .ending = ".bin", .layout = kRowsLayout, .binary = true,
     .lvglAlpha = true, .onePicture = true, .addImages = true, .write = WriteLvgl8Bin, .names = NoNames,
     .ownNames = NoOwnNames, .fit = FitLvgl8, .caution = CautionLvgl8, .shown = ShownLvgl8},
    {.name = "micropython", .summary = "(framebuf)", .ending = ".py", .layout = kAnyLayout, .tables = true,
     .write = WriteMicroPython, .names = MicroPythonNames, .ownNames = MicroPythonOwnNames, .fit = FitMicroPython},
    {.name = "rust", .summary = "(embedded-graphics)", .ending = ".rs", .layout = kRowsLayout, .tables = true,
     .write = WriteRust, .names = RustNames, .ownNames = RustOwnNames, .fit = FitRust},
    {.name = "xbm", .ending = ".xbm", .layout = kXbmLayout, .oneBit = true, .write = WriteXbm, .names = XbmNames,
     .ownNames = NoOwnNames},
    {.name = "raw", .summary = "(the bytes alone)", .ending = ".bin", .layout = kAnyLayout, .binary = true,
     .addImages = true, .write = WriteRaw, .names = NoNames, .ownNames = NoOwnNames},
    {.name = "raw-header", .summary = "(the bytes behind a header of 24 bytes)", .ending = ".bin", .layout = kAnyLayout,
     .binary = true, .addImages = true, .write = WriteRawWithHeader, .names = NoNames, .ownNames = NoOwnNames},
    {.name = "pack", .summary = "(every picture's bytes in one file, --header says where)", .ending = ".bin",
     .layout = kAnyLayout, .binary = true, .tables = true, .packAlign = true, .addImages = true, .write = WritePack,
     .writeHeader = WritePackHeader, .names = PackNames, .ownNames = PackOwnNames},
    {.name = "classic", .summary = "(DotwrightCMD's text)", .ending = ".c", .layout = kAnyLayout, .alwaysCrlf = true,
     .sizePrefix = true, .oneBit = true, .classicNames = true, .write = WriteClassic, .names = ClassicNames,
     .ownNames = NoOwnNames},
};

// Frames as a text being measured sees them: held ones where they are, the others as
// zeros of their length (no text depends on the bytes' values, only on their count).
class Measured final : public FrameSource {
public:
    // One buffer with the length of frame 0 stands for every frame, so the frames of an array must
    // be equally long. Only a reference to the frames is kept: they must outlive this object, as
    // the caller's pictures do in TextSize.
    explicit Measured(const PackedFrames& frames) : frames_(frames) {
        if (!frames.Held() && !frames.empty()) zeros_.resize(frames.Bytes(0));
    }
    // The first index is ignored because TextSize makes a separate Measured for each array.
    const std::vector<std::uint8_t>& Frame(std::size_t, std::size_t frame) override {
        return frames_.Held() ? frames_[frame] : zeros_;
    }

private:
    const PackedFrames& frames_;
    std::vector<std::uint8_t> zeros_;
};

}  // namespace

// Runs the format's own writer into a sink that counts, so the size follows any change to the
// writer without a second formula to maintain.
std::uint64_t TextSize(const TextFormat& format, const std::vector<ConvertedPicture>& pictures, const TextOptions& options) {
    // Each picture as it is but its frames, which are not copied.
    std::vector<ConvertedPicture> measured;
    // Fields are copied one by one so that the frames can be left out. A field added to
    // ConvertedPicture or PackedArray must be added here too, or the writer sees its default value
    // and the size may differ from the real text.
    for (const ConvertedPicture& picture : pictures) {
        ConvertedPicture& m = measured.emplace_back();
        m.name = picture.name, m.source = picture.source, m.width = picture.width, m.height = picture.height;
        m.description = picture.description, m.frames = picture.frames, m.delays = picture.delays;
        for (const PackedArray& a : picture.arrays) {
            PackedArray& array = m.arrays.emplace_back();
            array.suffix = a.suffix, array.what = a.what, array.bitsPerPixel = a.bitsPerPixel, array.meaning = a.meaning;
            array.layout = a.layout, array.colours = a.colours, array.key = a.key, array.keyColour = a.keyColour;
            // The test for empty comes first because an array without frames has no frame 0 to ask
            // the length of.
            array.frames = PackedFrames(std::make_shared<Measured>(a.frames), 0, a.frames.size(), a.frames.empty() ? 0 : a.frames.Bytes(0));
        }
    }
    // Frames packed already are measured as they are; frames packed on demand stand in
    // as zeros, and then what their bytes decide is taken at its most.
    TextOptions measuring = options;
    // One array that is not held is enough to switch this on for the whole text, for all pictures.
    for (const ConvertedPicture& picture : pictures)
        for (const PackedArray& a : picture.arrays) measuring.measuring = measuring.measuring || !a.frames.Held();
    SizeSink sink;
    format.write(sink, measured, measuring);
    return sink.size;
}

std::span<const TextFormat> TextFormats() { return kFormats; }

// The match is exact, case included, and an unknown name gives null. The pointer leads into the
// static table, so it stays valid and nobody frees it.
const TextFormat* FindTextFormat(std::string_view name) {
    for (const TextFormat& f : kFormats)
        if (f.name == name) return &f;
    return nullptr;
}

// The test is a plain function pointer, so a lambda passed here cannot capture anything.
std::string TextFormatNames(bool (*test)(const TextFormat&)) {
    std::vector<std::string_view> names;
    for (const TextFormat& f : kFormats)
        if (test(f)) names.push_back(f.name);
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name gets " or " before it, the ones between get a comma: three names give "a,
        // b or c", two give "a or b", one stands alone, and none leaves the list empty.
        if (i != 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

namespace {

// The message that refuses `layout` for a one-bit `format`, or empty when it takes it.
std::string LayoutRefusal(const TextFormat& format, const packing::Layout& layout, const std::string& pixelsPerByte) {
    // The rules are tried in turn and the first one broken gives the message. A member that is not
    // set is skipped before it is dereferenced.
    const LayoutRule& rule = format.layout;
    const std::string name = "--format " + std::string(format.name);
    // Only a vertical request against a rule of rows is refused. The reverse, a layout along rows
    // for u8x8, passes here and ApplyRule turns it vertical.
    if (rule.vertical && !*rule.vertical && layout.vertical)
        return name + " runs bytes along rows: --vertical cannot be used with it";
    // Usual passes whatever the rule is, and ApplyRule then replaces it. For xbm, whose rule is
    // LsbFirst, a request for MsbFirst gives a message that says "least" and names --bit-order
    // msb, the option to drop.
    if (rule.bitOrder && layout.bitOrder != packing::BitOrder::Usual && layout.bitOrder != *rule.bitOrder) {
        const bool lsb = *rule.bitOrder == packing::BitOrder::LsbFirst;
        return name + " puts the first pixel in the " + (lsb ? "least" : "most") +
               " significant bit: --bit-order " + (lsb ? "msb" : "lsb") + " cannot be used with it";
    }
    if (rule.pixelsPerByte && layout.pixelsPerByte != *rule.pixelsPerByte)
        return name + " packs " + std::to_string(*rule.pixelsPerByte) + " pixels a byte: --pixels-per-byte " +
               pixelsPerByte + " cannot be used with it";
    return std::string();
}

// Overwrites the request, so it must run after LayoutRefusal; the other way round every conflict
// would vanish unseen.
void ApplyRule(const LayoutRule& rule, packing::Layout& layout) {
    if (rule.vertical) layout.vertical = *rule.vertical;
    if (rule.bitOrder) layout.bitOrder = *rule.bitOrder;
    if (rule.pixelsPerByte) layout.pixelsPerByte = *rule.pixelsPerByte;
}

// The option that chose what a pixel holds, for messages.
std::string KindOption(const ink::InkOptions& ink) {
    // There is no default label, so a compiler that warns about switches can point out a Kind
    // added later.
    switch (ink.values.kind) {
        case ink::Values::Kind::Grey: return "--grey";
        case ink::Values::Kind::Colour: return "--colour";
        case ink::Values::Kind::Palette: return "--palette";
        case ink::Values::Kind::Ink: break;
    }
    return "--mask";
}

}  // namespace

// The checks go from general to particular: one bit of ink, the layout rule, then the format's own
// fit. The request may already be changed when fit refuses it, so a caller should not reuse it as
// the user's original wish after a message.
std::string FitFormat(const TextFormat& format, FormatRequest& r) {
    // True when a pixel is more than one bit of ink: another kind of value, a mask or planes.
    const bool values = r.ink.values.kind != ink::Values::Kind::Ink || r.mask || r.planes;
    // The formats to use instead are read from the table, so a new row without oneBit joins the
    // message by itself.
    if (format.oneBit && values)
        return "--format " + std::string(format.name) + " holds one bit of ink a pixel: " + KindOption(r.ink) +
               " needs --format " + TextFormatNames([](const TextFormat& t) { return !t.oneBit; });
    // The layout rules speak of bits of ink, so pixels that hold values skip them and their layout
    // is left to fit.
    if (!values) {
        if (std::string refusal = LayoutRefusal(format, r.layout, r.pixelsPerByte); !refusal.empty()) return refusal;
        ApplyRule(format.layout, r.layout);
    }
    // Runs last, so for ink the format's function sees the layout with the rule already applied.
    return format.fit != nullptr ? format.fit(r) : std::string();
}

// The cast to unsigned char is needed because toupper is undefined for the negative values that a
// plain char can have for bytes above 0x7F.
std::string Upper(const std::string& name) {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The number depends on p.frames and not on how many frames there are, so a single frame can still
// end in _0. Name "run", suffix "_mask" and frame 2 give "run_mask_2".
std::string ArrayName(const ConvertedPicture& p, const PackedArray& array, std::size_t frame) {
    std::string name = p.name;
    name += array.suffix;
    if (p.frames) {
        name += '_';
        name += std::to_string(frame);
    }
    return name;
}

// Lists every name a table may take, though one text needs only some: SizeTables gives the widths
// and heights when sizes differ, TableSize the single sizes when they agree. The count and the
// single sizes are in capitals either way.
std::vector<std::string> TableNames(const std::string& table, bool capitals) {
    if (table.empty()) return {};
    const std::string name = capitals ? Upper(table) : table, upper = Upper(table);
    return {name, upper + "_COUNT", name + (capitals ? "_WIDTHS" : "_widths"), name + (capitals ? "_HEIGHTS" : "_heights"),
            upper + "_WIDTH", upper + "_HEIGHT", upper + "_TILE_WIDTH", upper + "_TILE_HEIGHT"};
}

// The first array speaks for all. The 0 for a picture without arrays is what keeps loops over
// frames from indexing arrays[0].
std::size_t FrameCount(const ConvertedPicture& p) { return p.arrays.empty() ? 0 : p.arrays[0].frames.size(); }

// The source may hold any text, so it goes through CommentSafe; the name is put in as it is.
std::string Heading(const ConvertedPicture& p) {
    std::string s = p.name + ": " + CommentSafe(p.source) + ", " + std::to_string(p.width) + " x " +
                    std::to_string(p.height) + " pixels";
    if (p.frames) s += ", " + std::to_string(FrameCount(p)) + (FrameCount(p) == 1 ? " frame" : " frames");
    return s;
}

// Returns a reference, either to the static zero or to the argument itself, so a temporary must
// not be passed if the result is kept.
const std::vector<std::uint8_t>& Initialiser(const std::vector<std::uint8_t>& data) {
    static const std::vector<std::uint8_t> zero{0};
    return data.empty() ? zero : data;
}

// An estimate for reserving room; TextSize gives the measured size. One picture with a single
// frame of 100 bytes gives 700 + 1024 + 256 = 1980.
std::size_t ExpectedSize(const std::vector<ConvertedPicture>& pictures) {
    std::size_t n = 0;
    for (const auto& p : pictures)
        for (const auto& a : p.arrays)
            for (std::size_t f = 0; f < a.frames.size(); ++f) n += a.frames.Bytes(f);
    return n * 7 + 1024 * pictures.size() + 256;
}

// 65535 is the most that C promises for unsigned short, so 65536 already needs unsigned long. Only
// the upper end is tested: values must not be negative.
std::string CountType(const std::vector<std::int64_t>& values) {
    for (std::int64_t v : values)
        if (v > 65535) return "unsigned long";
    return "unsigned short";
}

// The comma depends on whether any text has been gathered yet, so the first item must not be
// empty, or the second follows it without a separator.
std::string Joined(const std::vector<std::string>& items) {
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : ", ") + i;
    return s;
}

std::string BracketList(const std::vector<std::string>& items) { return "[" + Joined(items) + "]"; }

// The count is text, so a macro's name can serve as the size. The const after the pointer type
// makes the table itself constant; whether the data pointed to is constant is up to `pointer`.
Extra PointerTable(const std::string& pointer, const std::string& name, const std::string& count,
                   const std::vector<std::string>& entries) {
    return {pointer + " const " + name + "[" + count + "]", "{" + Joined(entries) + "}"};
}

// Delays of 100 and 70000 for "run" give "const unsigned long run_delays_ms[RUN_FRAMES]" and
// "{100, 70000}". The text around it must define RUN_FRAMES.
Extra DelaysTable(const ConvertedPicture& p) {
    const std::vector<std::int64_t> delays(p.delays.begin(), p.delays.end());
    return {"const " + CountType(delays) + " " + p.name + "_delays_ms[" + Upper(p.name) + "_FRAMES]",
            "{" + Numbers(delays) + "}"};
}

// The counterpart of TableSize: for one list of pictures at most one of the two returns anything.
// An empty list counts as one size and gives no tables.
std::vector<Extra> SizeTables(const std::vector<ConvertedPicture>& pictures, const std::string& table, int unit) {
    if (SameSizes(pictures)) return {};
    std::vector<std::int64_t> widths, heights;
    // Adding unit - 1 before dividing rounds up: in tiles of 8, a width of 12 gives 19 / 8 = 2,
    // and 16 gives 23 / 8 = 2.
    for (const auto& p : pictures) widths.push_back((p.width + unit - 1) / unit), heights.push_back((p.height + unit - 1) / unit);
    const std::string count = "[" + Upper(table) + "_COUNT]";
    return {{"const " + CountType(widths) + " " + table + "_widths" + count, "{" + Numbers(widths) + "}"},
            {"const " + CountType(heights) + " " + table + "_heights" + count, "{" + Numbers(heights) + "}"}};
}

std::vector<std::pair<std::string, std::int64_t>> TableSize(const std::vector<ConvertedPicture>& pictures,
                                                           const std::string& table, int unit) {
    // The test for an empty list is needed apart from SameSizes, which is true for one, because
    // pictures[0] is read below.
    if (table.empty() || pictures.empty() || !SameSizes(pictures)) return {};
    const std::string name = Upper(table) + (unit == 1 ? "" : "_TILE");
    // For "icons" at 20 x 16 pixels and a unit of 8 this gives ICONS_TILE_WIDTH 3 and
    // ICONS_TILE_HEIGHT 2.
    return {{name + "_WIDTH", (pictures[0].width + unit - 1) / unit}, {name + "_HEIGHT", (pictures[0].height + unit - 1) / unit}};
}

std::string Numbers(const std::vector<std::int64_t>& values) {
    std::string s;
    for (std::size_t i = 0; i < values.size(); ++i) s += (i == 0 ? "" : ", ") + std::to_string(values[i]);
    return s;
}

// "my-icons.h" becomes MY_ICONS_H.
std::string GuardOf(const std::string& fileName) {
    std::string guard = Upper(std::string(platform::FileNamePart(fileName, "\\/:")));
    for (char& c : guard)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // A macro's name cannot be empty or start with a digit, so "8x8.h" becomes H_8X8_H.
    if (guard.empty() || std::isdigit(static_cast<unsigned char>(guard[0]))) guard = "H_" + guard;
    return guard;
}

// An empty list gives true without reading pictures[0], since the loop never starts.
bool SameSizes(const std::vector<ConvertedPicture>& pictures) {
    for (const auto& p : pictures)
        if (p.width != pictures[0].width || p.height != pictures[0].height) return false;
    return true;
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = at(i);
    // The first byte sets the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
    // only begin overlong forms, and bytes from 0xF5 lie past U+10FFFF, so all of these give 0.
    const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Must come before the loop below, which would otherwise read past the end of a sequence cut
    // short.
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) > 0x9F) || (c == 0xF0 && at(i + 1) < 0x90) ||
        (c == 0xF4 && at(i + 1) > 0x8F))
        return 0;
    return n;
}

}  // namespace

// Every branch moves on by at least one byte, so the loop ends on any input.
std::string CommentSafe(const std::string& text) {
    std::string s;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8Length(text, i);
        // A malformed sequence is skipped one byte at a time, so it can leave several "?", and
        // reading resumes at the next well-formed character. Line breaks and tabs are below 0x20
        // and become "?" too, which keeps the comment on one line.
        if (n == 0 || c < 0x20 || c == 0x7F) s += '?', i += n == 0 ? 1 : n;
        else if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') s += "* ", ++i;
        else s.append(text, i, n), i += n;
    }
    return s;
}

}  // namespace dotwright::output
