// What does not need FreeType: code ranges and text, the font's lookups and classes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "errors.hpp"
#include "font/font.hpp"

namespace dotwright::font {
namespace {

// The last Unicode code point; parsed codes, the targets of ranges and decoded text are all held
// to it.
constexpr std::uint32_t kLastCode = 0x10FFFF;

// Callers go straight on after this call as if the value were good, so it must never return.
[[noreturn]] void BadRange(std::string_view item, const std::string& why) {
    throw SettingsError("bad range '" + std::string(item) + "': " + why);
}

// Strips spaces alone, not tabs, and returns a view into the same characters; a text of nothing
// but spaces comes back empty.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A code: 0x and hexadecimal digits, or decimal digits, at most U+10FFFF.
std::uint32_t Code(std::string_view text, std::string_view item) {
    text = Trimmed(text);
    int base = 10;
    // from_chars takes no prefix, so it is cut off here and sets the base: "U+41" is read as 41 in
    // base 16, which is 65. A lone "0x" is too short to match, stays decimal and is refused at its
    // "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && (text[0] == 'U' || text[0] == 'u') && text[1] == '+') {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so "12a" shows by end falling short.
    // An overlong number is still consumed to its last digit, so it passes this test and gets the
    // message about the limit below.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
        BadRange(item, "a code is a decimal number or 0x and hexadecimal digits");
    if (error == std::errc::result_out_of_range || value > kLastCode)
        BadRange(item, "codes go up to 0x10FFFF");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// The result counts 64ths of a pixel, with 72 points to the inch: 12 points at 96 dpi are 16
// pixels, which gives 1024.
std::int64_t FontSize::Pixels26_6() const {
    const double pixels = points ? value * dpi / 72.0 : value;
    return static_cast<std::int64_t>(std::llround(pixels * 64.0));
}

// The ranges come back in the order written; overlapping or repeated ones are not refused here.
std::vector<CodeRange> ParseRanges(std::string_view text) {
    std::vector<CodeRange> ranges;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // This also catches an empty text and a comma at the end. The message quotes the whole
        // text, as the item has nothing to show.
        if (Trimmed(item).empty()) BadRange(text, "an empty item");
        CodeRange r;
        std::string_view from = item;
        // The target is cut off first, so that the dash is looked for on the left side alone.
        if (const std::size_t arrow = item.find("=>"); arrow != std::string_view::npos) {
            from = item.substr(0, arrow);
            r.to = Code(item.substr(arrow + 2), item);
        }
        // "-" splits a range; a code never begins with one.
        const std::size_t dash = from.find('-');
        r.first = Code(from.substr(0, dash), item);
        r.last = dash == std::string_view::npos ? r.first : Code(from.substr(dash + 1), item);
        // Must come before the next check, where the unsigned difference would wrap for a reversed
        // range.
        if (r.last < r.first) BadRange(item, "the range ends before it begins");
        // The target is where the first code lands and the others follow it: 0x41-0x5A=>0x61 ends
        // at 0x61 + 0x19 = 0x7A. Neither term passes 0x10FFFF, so the sum fits in 32 bits.
        if (r.to && *r.to + (r.last - r.first) > kLastCode) BadRange(item, "the codes it lands on pass 0x10FFFF");
        ranges.push_back(r);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return ranges;
}

std::vector<std::uint32_t> DecodeUtf8(std::string_view text, std::string_view what) {
    std::vector<std::uint32_t> codes;
    // Positions are reported from 1, and a skipped byte-order mark is counted in them.
    const auto bad = [&](std::size_t at) {
        throw SettingsError(std::string(what) + " is not UTF-8 (byte " + std::to_string(at + 1) + ")");
    };
    std::size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte-order mark begins many files
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 1;
        std::uint32_t least = 0;
        // The first byte gives the length, its share of the bits and the least code that needs
        // that length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin
        // overlong ones, and 0xF5 upwards would pass 0x10FFFF.
        if (b < 0x80) {
            code = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            code = b & 0x1F, length = 2, least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            code = b & 0x0F, length = 3, least = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            code = b & 0x07, length = 4, least = 0x10000;
        } else {
            bad(i);
        }
        // Keeps the loop below from reading past the end when the text stops inside a sequence.
        if (i + length > text.size()) bad(i);
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) bad(i + k);
            // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = code << 6 | (c & 0x3F);
        }
        // Refuses what the first byte cannot show: E0 80 80 decodes to 0, below its least of
        // 0x800, and surrogates are no characters.
        if (code < least || code > kLastCode || (code >= 0xD800 && code <= 0xDFFF)) bad(i);
        i += length;
        codes.push_back(code);
    }
    return codes;
}

// Keeps each code once, in order of first appearance: "hello" gives h, e, l, o. Line ends are
// dropped, so a text may be broken into lines freely.
std::vector<std::uint32_t> CodesOfText(std::string_view text, std::string_view what) {
    std::vector<std::uint32_t> codes;
    std::vector<bool> seen;
    for (const std::uint32_t code : DecodeUtf8(text, what)) {
        if (code == '\n' || code == '\r') continue;
        // Grows to the highest code met, and DecodeUtf8's limit bounds it at 0x110000 bits, or 136
        // KiB.
        if (seen.size() <= code) seen.resize(code + 1, false);
        if (seen[code]) continue;
        seen[code] = true;
        codes.push_back(code);
    }
    return codes;
}

std::string CodeName(std::uint32_t code) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, code, 16);
    std::string hex(digits, end);
    // to_chars writes lower-case digits. With the padding below, 0xB0 becomes "U+00B0", while five
    // digits stay as they are.
    for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    while (hex.size() < 4) hex.insert(hex.begin(), '0');
    return "U+" + hex;
}

// Names the source codes alone; a range's target is not shown.
std::string CodeRangesText(const std::vector<CodeRange>& ranges) {
    std::string text;
    for (const CodeRange& r : ranges) {
        if (!text.empty()) text += ", ";
        text += CodeName(r.first);
        if (r.last != r.first) text += "-" + CodeName(r.last);
    }
    return text;
}

// The reverse of DecodeUtf8 for one code, without its checks, so the caller must pass a valid
// code. 0x20AC takes the third branch and gives E2 82 AC.
std::string Utf8(std::uint32_t code) {
    std::string s;
    if (code < 0x80) {
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | code >> 6);
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | code >> 12);
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | code >> 18);
        s += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
    return s;
}

// The binary search needs glyphs sorted by code. The pointer leads into that vector, so it lasts
// only until the vector changes; null means no such glyph.
const Glyph* Font::Find(std::uint32_t code) const {
    const auto at = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                                     [](const Glyph& g, std::uint32_t c) { return g.code < c; });
    return at != glyphs.end() && at->code == code ? &*at : nullptr;
}

// Needs kerning sorted by left and then right code. A pair that is not listed gives 0.
std::int32_t Font::Kerning(std::uint32_t left, std::uint32_t right) const {
    const auto at = std::lower_bound(kerning.begin(), kerning.end(), std::pair{left, right},
                                     [](const KernPair& k, const std::pair<std::uint32_t, std::uint32_t>& p) {
                                         return k.left != p.first ? k.left < p.first : k.right < p.second;
                                     });
    return at != kerning.end() && at->left == left && at->right == right ? at->value26_6 : 0;
}

Font::Box Font::InkBox() const {
    Box box;
    bool any = false;
    for (const Glyph& g : glyphs) {
        if (g.width == 0 || g.height == 0) continue;
        // Heights count upwards, so the bottom is the top less the height: top 10 and height 12
        // reach down to -2.
        const Box b{g.left, g.left + g.width, g.top, g.top - g.height};
        // The first inked glyph replaces the default box instead of being merged with it, so the
        // default's edges cannot widen the result.
        if (!any) {
            box = b;
            any = true;
            continue;
        }
        box.left = std::min(box.left, b.left);
        box.right = std::max(box.right, b.right);
        box.top = std::max(box.top, b.top);
        box.bottom = std::min(box.bottom, b.bottom);
    }
    return box;
}

// Glyphs with the same kerning share a class, and class 0 means none. If A and B both kern just
// with V, by -64, they form left class 1; with V as right class 1 the table is 2 by 2 and -64
// stands at 1 * 2 + 1 = 3.
KernClasses ClassesOf(const Font& font) {
    KernClasses classes;
    const std::size_t n = font.glyphs.size();
    classes.leftClass.assign(n, 0);
    classes.rightClass.assign(n, 0);
    if (font.kerning.empty()) {
        classes.values26_6.assign(1, 0);
        return classes;
    }
    // Each code in a kerning pair must have a glyph, since Find's result is used here without a
    // null check.
    const auto index = [&](std::uint32_t code) {
        return static_cast<std::size_t>(font.Find(code) - font.glyphs.data());
    };
    // A glyph's row: the pairs it begins, as (right glyph, value); glyphs of one row
    // form one left class. Columns likewise make the right classes.
    std::vector<std::vector<std::pair<std::size_t, std::int32_t>>> rows(n), columns(n);
    for (const KernPair& k : font.kerning) {
        rows[index(k.left)].push_back({index(k.right), k.value26_6});
        columns[index(k.right)].push_back({index(k.left), k.value26_6});
    }
    // Lists are compared element by element, so their order must match. Rows rely on kerning being
    // sorted, as Kerning also needs.
    for (auto& c : columns) std::sort(c.begin(), c.end());
    const auto group = [n](const std::vector<std::vector<std::pair<std::size_t, std::int32_t>>>& lines,
                           std::vector<std::uint16_t>& of) {
        std::map<std::vector<std::pair<std::size_t, std::int32_t>>, std::uint16_t> known;
        for (std::size_t g = 0; g < n; ++g) {
            if (lines[g].empty()) continue;
            // A list seen before keeps its number; a new one gets the next, from 1 up, as the size
            // is read before the insertion.
            const auto [at, added] = known.emplace(lines[g], static_cast<std::uint16_t>(known.size() + 1));
            of[g] = at->second;
        }
        return static_cast<int>(known.size() + 1);
    };
    classes.leftClasses = group(rows, classes.leftClass);
    classes.rightClasses = group(columns, classes.rightClass);
    classes.values26_6.assign(static_cast<std::size_t>(classes.leftClasses) * static_cast<std::size_t>(classes.rightClasses), 0);
    // Pairs that share a cell write the same value, because members of a class agree on every
    // partner. Cells that no pair reaches keep their 0.
    for (const KernPair& k : font.kerning)
        classes.values26_6[static_cast<std::size_t>(classes.leftClass[index(k.left)]) * static_cast<std::size_t>(classes.rightClasses) +
                           classes.rightClass[index(k.right)]] = k.value26_6;
    return classes;
}

}  // namespace dotwright::font
