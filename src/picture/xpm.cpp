// XPM: the strings of a C source file. Loading reads the values line and the colour
// lines, which every pixel needs; rows are read as they are handed over, in pieces, so
// that memory is the colour table and a piece, whatever the picture's size.
#include "picture/xpm.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/reading.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

constexpr char kSignature[] = "/* XPM */";
constexpr std::size_t kSignatureLength = sizeof kSignature - 1;
constexpr std::size_t kReadBuffer = 64 * 1024;
// The values line and colour lines are short; a longer one is no XPM's.
constexpr std::size_t kMaxLine = 4096;
// Characters a pixel: they make one key of at most 64 bits.
constexpr std::uint32_t kMaxChars = 8;
// Transparent: white, so that no rule that ignores alpha takes it for ink.
constexpr Rgba kNone{255, 255, 255, 0};

[[noreturn]] void NotValid(const std::string& cause) { Malformed("XPM", cause); }

static_assert(sizeof(Rgba) == 4, "colours are handed over as Rgba8");

// The strings of the file in order: C comments and whatever lies between the strings
// (the declaration, commas, braces) are passed over.
class Strings {
public:
    Strings(InputFile& file, std::uint64_t from) : in_(file, from, file.Size(), kReadBuffer) {}

    // Moves into the next string; false where the file has no more.
    bool Next() {
        for (int c = in_.Peek(); c >= 0; c = in_.Peek()) {
            in_.Take(1);
            if (c == '"') return true;
            if (c == '/' && in_.Peek() == '*') {
                in_.Take(1);
                for (int prev = 0, d = in_.Peek(); d >= 0; prev = d, d = in_.Peek()) {
                    in_.Take(1);
                    if (prev == '*' && d == '/') break;
                }
            }
        }
        return false;
    }
    // The next character of the current string; kEnd at its closing quote, kCut where the
    // file ends first.
    static constexpr int kEnd = -1, kCut = -2;
    int Char() {
        const std::uint8_t* c = in_.Take(1);
        if (c == nullptr) return kCut;
        return *c == '"' ? kEnd : *c;
    }
    // The rest of the current string, up to kMaxLine bytes; kEnd when whole, else what Char gave.
    int Rest(std::string& out) {
        out.clear();
        for (int c = Char(); c != kEnd; c = Char()) {
            if (c == kCut) return kCut;
            if (out.size() == kMaxLine) return 0;
            out += static_cast<char>(c);
        }
        return kEnd;
    }
    std::uint64_t Offset() const { return in_.Offset(); }

private:
    ByteReader in_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < s.size();) {
        while (at < s.size() && IsBlank(s[at])) ++at;
        const std::size_t begin = at;
        while (at < s.size() && !IsBlank(s[at])) ++at;
        if (at > begin) words.push_back(s.substr(begin, at - begin));
    }
    return words;
}

// A decimal number of at most 10 digits that fits 31 bits, or -1.
std::int64_t Number(const std::string& word) {
    if (word.empty() || word.size() > 10 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const std::int64_t v = std::stoll(word);
    return v <= std::numeric_limits<std::int32_t>::max() ? v : -1;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A colour value: None, #RGB to #RRRRGGGGBBBB, or an X11 name; false for any other.
bool ParseColour(const std::string& value, Rgba& colour) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    if (lower == "none") {
        colour = kNone;
        return true;
    }
    if (value[0] != '#') return X11Colour(value, colour);
    const std::size_t digits = value.size() - 1;
    if (digits == 0 || digits % 3 != 0 || digits > 12) return false;
    const std::size_t n = digits / 3;
    std::uint32_t c[3] = {};
    for (std::size_t k = 0; k < digits; ++k) {
        const int d = HexDigit(value[1 + k]);
        if (d < 0) return false;
        c[k / n] = c[k / n] << 4 | static_cast<std::uint32_t>(d);
    }
    const std::uint32_t top = (1u << (4 * n)) - 1;
    // Scaled down as ImageMagick scales them, rounding down.
    for (std::uint32_t& v : c) v = v * 255 / top;
    colour = Rgba{static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]), 255};
    return true;
}

bool IsKey(const std::string& w) { return w == "c" || w == "m" || w == "g" || w == "g4" || w == "s"; }

// The colour of colour line `number` (from 1), its characters taken off: the words after
// each key are its value; the colour visual's is taken, else grey, four greys, mono.
Rgba LineColour(const std::string& rest, std::uint32_t number) {
    const std::string line = "colour line " + std::to_string(number);
    std::string values[4];  // c, g, g4, m
    bool given[4] = {};
    int key = -2;  // -2 before any key, -1 in a symbolic name
    for (const std::string& w : Words(rest)) {
        if (IsKey(w)) {
            key = w == "c" ? 0 : w == "g" ? 1 : w == "g4" ? 2 : w == "m" ? 3 : -1;
            if (key >= 0) {
                if (given[key]) NotValid(line + " gives key " + w + " twice");
                given[key] = true;
                values[key].clear();
            }
            continue;
        }
        if (key == -2) NotValid(line + " has \"" + w + "\" where a key (c, g, g4, m or s) should be");
        if (key < 0) continue;
        if (!values[key].empty()) values[key] += ' ';
        values[key] += w;
    }
    for (int k = 0; k < 4; ++k) {
        if (!given[k]) continue;
        if (values[k].empty()) NotValid(line + " gives no colour after its key");
        Rgba colour;
        if (!ParseColour(values[k], colour))
            throw UnsupportedPicture("Unsupported XPM image: " + line + " gives \"" + values[k] +
                                     "\", which is not an X11 colour: give it as #RRGGBB");
        return colour;
    }
    NotValid(line + " gives no colour");
}

// The characters of a pixel as one number, first character highest.
std::uint64_t Key(const char* chars, std::size_t n) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < n; ++i) k = k << 8 | static_cast<std::uint8_t>(chars[i]);
    return k;
}

std::string Quoted(std::uint64_t key, std::uint32_t chars) {
    std::string s;
    for (std::uint32_t i = 0; i < chars; ++i) s += static_cast<char>(key >> (8 * (chars - 1 - i)));
    return "\"" + s + "\"";
}

struct XpmLayout {
    std::int32_t width = 0, height = 0;
    std::uint32_t chars = 0;
    std::vector<Rgba> colours;     // in the order of their lines
    std::vector<std::int32_t> direct;  // colour of each character, -1 for none, for 1 character a pixel
    std::vector<std::pair<std::uint64_t, std::int32_t>> sorted;  // keys and colours, for more
    std::uint64_t rows = 0;        // offset after the last colour line

    std::int32_t Find(std::uint64_t key) const {
        if (!direct.empty()) return direct[static_cast<std::size_t>(key)];
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(key, std::int32_t{-1}));
        return at != sorted.end() && at->first == key ? at->second : -1;
    }
};

XpmLayout ReadLayout(InputFile& file) {
    XpmLayout x;
    Strings s(file, kSignatureLength);
    std::string line;
    if (!s.Next() || s.Rest(line) == Strings::kCut) EndsEarly("XPM", "before the values line");
    const std::vector<std::string> words = Words(line);
    const bool extensions = !words.empty() && words.back() == "XPMEXT";
    const std::size_t numbers = words.size() - (extensions ? 1 : 0);
    std::int64_t v[6] = {-1, -1, -1, -1, 0, 0};
    for (std::size_t k = 0; k < numbers && k < 6; ++k) v[k] = Number(words[k]);
    if ((numbers != 4 && numbers != 6) || std::any_of(v, v + numbers, [](std::int64_t n) { return n < 0; }))
        NotValid("the values line \"" + line.substr(0, 64) + "\" is not width, height, colours and characters a pixel");
    if (v[0] == 0) NotValid("width of 0");
    if (v[1] == 0) NotValid("height of 0");
    if (v[2] == 0) NotValid("no colours");
    if (v[3] == 0) NotValid("0 characters a pixel");
    CheckPictureSize(v[0], v[1]);
    if (v[3] > kMaxChars)
        throw UnsupportedPicture("Unsupported XPM image: " + std::to_string(v[3]) + " characters a pixel, more than " +
                                 std::to_string(kMaxChars));
    x.width = static_cast<std::int32_t>(v[0]), x.height = static_cast<std::int32_t>(v[1]);
    x.chars = static_cast<std::uint32_t>(v[3]);
    const auto colours = static_cast<std::uint64_t>(v[2]);
    // Each colour line holds its characters, a key and a value in quotes; each row its
    // pixels' characters in quotes. A file too short for them is cut, whatever it claims.
    const std::uint64_t least = colours * (x.chars + 5) + static_cast<std::uint64_t>(x.height) * 2 +
                                static_cast<std::uint64_t>(x.width) * static_cast<std::uint64_t>(x.height) * x.chars;
    if (!file.IsStream() && file.Size() - s.Offset() < least)
        Truncated("XPM", "the file is too short for " + std::to_string(x.width) + " x " + std::to_string(x.height) +
                             " pixels of " + std::to_string(colours) + " colours");
    if (x.chars == 1) x.direct.assign(256, -1);
    for (std::uint64_t k = 0; k < colours; ++k) {
        const auto number = static_cast<std::uint32_t>(k + 1);
        if (!s.Next()) EndsEarly("XPM", "in the colour lines");
        const int got = s.Rest(line);
        if (got == Strings::kCut) EndsEarly("XPM", "in the colour lines");
        if (got != Strings::kEnd) NotValid("colour line " + std::to_string(number) + " is longer than " + std::to_string(kMaxLine) + " bytes");
        if (line.size() < x.chars) NotValid("colour line " + std::to_string(number) + " is shorter than its characters");
        const std::uint64_t key = Key(line.data(), x.chars);
        const auto index = static_cast<std::int32_t>(x.colours.size());
        x.colours.push_back(LineColour(line.substr(x.chars), number));
        if (!x.direct.empty()) {
            std::int32_t& slot = x.direct[static_cast<std::size_t>(key)];
            if (slot >= 0) NotValid("two colour lines for the characters " + Quoted(key, x.chars));
            slot = index;
        } else {
            x.sorted.emplace_back(key, index);
        }
    }
    std::sort(x.sorted.begin(), x.sorted.end());
    for (std::size_t k = 1; k < x.sorted.size(); ++k)
        if (x.sorted[k].first == x.sorted[k - 1].first) NotValid("two colour lines for the characters " + Quoted(x.sorted[k].first, x.chars));
    x.rows = s.Offset();
    return x;
}

class XpmPicture final : public Picture {
public:
    XpmPicture(std::unique_ptr<InputFile> file, XpmLayout layout) : file_(std::move(file)), x_(std::move(layout)) {}

    const char* FormatName() const override { return "XPM"; }
    std::int32_t Width() const override { return x_.width; }
    std::int32_t Height() const override { return x_.height; }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame != 0) throw std::out_of_range("XPM frame " + std::to_string(frame));
        // Up to 256 colours go as palette indexes, more as colours.
        const bool indexed = x_.colours.size() <= kPaletteSize;
        std::vector<Rgba> palette(kPaletteSize, Rgba{0, 0, 0, 255});
        if (indexed) {
            std::copy(x_.colours.begin(), x_.colours.end(), palette.begin());
            sink.SetPalette(palette.data());
        }
        const std::int32_t piece = std::min(x_.width, kPiecePixels);
        std::vector<std::uint8_t> indexes(indexed ? static_cast<std::size_t>(piece) : 0);
        std::vector<Rgba> colours(indexed ? 0 : static_cast<std::size_t>(piece));
        Strings s(*file_, x_.rows);
        char chars[kMaxChars];
        for (std::int32_t y = 0; y < x_.height; ++y) {
            const std::string row = "row " + std::to_string(y + 1);
            if (!s.Next()) EndsEarly("XPM", "in " + row);
            for (std::int32_t x0 = 0; x0 < x_.width; x0 += piece) {
                const std::int32_t n = std::min(piece, x_.width - x0);
                for (std::int32_t i = 0; i < n; ++i) {
                    for (std::uint32_t k = 0; k < x_.chars; ++k) {
                        const int c = s.Char();
                        if (c == Strings::kCut) EndsEarly("XPM", "in " + row);
                        if (c == Strings::kEnd)
                            NotValid(row + " ends after " + std::to_string(x0 + i) + " of its " + std::to_string(x_.width) + " pixels");
                        chars[k] = static_cast<char>(c);
                    }
                    const std::uint64_t key = Key(chars, x_.chars);
                    const std::int32_t colour = x_.Find(key);
                    if (colour < 0) NotValid(row + " has a pixel " + Quoted(key, x_.chars) + " of no colour line");
                    if (indexed) indexes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(colour);
                    else colours[static_cast<std::size_t>(i)] = x_.colours[static_cast<std::size_t>(colour)];
                }
                sink.PutPixels(y, x0, n, indexed ? PixelFormat::Index8 : PixelFormat::Rgba8,
                               indexed ? indexes.data() : reinterpret_cast<const std::uint8_t*>(colours.data()));
            }
            // Characters past the row's last pixel are passed over, up to its closing quote.
            for (int c = s.Char(); c != Strings::kEnd && c != Strings::kCut; c = s.Char()) {
            }
        }
    }

private:
    std::unique_ptr<InputFile> file_;
    XpmLayout x_;
};

}  // namespace

bool IsXpmSignature(const std::uint8_t* head, std::size_t size) {
    return size >= kSignatureLength && std::memcmp(head, kSignature, kSignatureLength) == 0;
}

std::unique_ptr<Picture> LoadXpm(std::unique_ptr<InputFile> file) {
    XpmLayout layout = ReadLayout(*file);
    return std::make_unique<XpmPicture>(std::move(file), std::move(layout));
}

}  // namespace dotwright::picture
