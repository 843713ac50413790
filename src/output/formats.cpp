// The table of text formats: a new format is a writer of its own and a row here.
#include "output/formats.hpp"

#include <cctype>

namespace dotwright::output {
namespace {

// Frame after frame, each frame's arrays in order.
void WriteRaw(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions&) {
    for (const auto& p : pictures)
        for (std::size_t f = 0; f < FrameCount(p); ++f)
            for (const auto& a : p.arrays)
                if (!a.frames[f].empty()) sink.Write(reinterpret_cast<const char*>(a.frames[f].data()), a.frames[f].size());
}

std::vector<std::string> NoNames(const ConvertedPicture&) { return {}; }

void WriteClassic(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o) {
    for (const auto& p : pictures)
        for (std::size_t f = 0; f < FrameCount(p); ++f)
            WriteClassicArray(sink, ArrayName(p, p.arrays[0], f), p.width, p.height, o.sizePrefix, p.arrays[0].frames[f]);
}

std::vector<std::string> ClassicNames(const ConvertedPicture& p) {
    std::vector<std::string> names;
    for (std::size_t f = 0; f < FrameCount(p); ++f) names.push_back(ArrayName(p, p.arrays[0], f));
    return names;
}

constexpr LayoutRule kAnyLayout{};
// X BitMaps run along rows, eight pixels a byte, the leftmost in bit 0.
constexpr LayoutRule kXbmLayout{false, packing::BitOrder::LsbFirst, 8};

const TextFormat kFormats[] = {
    {"c", "(default)", kAnyLayout, false, false, false, false, WriteC, WriteCHeader, CNames},
    {"arduino", "(PROGMEM, for Adafruit GFX's drawBitmap)", kAnyLayout, false, false, false, false, WriteArduino,
     WriteArduinoHeader, CNames},
    {"xbm", "", kXbmLayout, false, false, false, true, WriteXbm, nullptr, XbmNames},
    {"raw", "(the bytes alone)", kAnyLayout, true, false, false, false, WriteRaw, nullptr, NoNames},
    {"classic", "(DotwrightCMD's text)", kAnyLayout, false, true, true, true, WriteClassic, nullptr, ClassicNames},
};

}  // namespace

std::span<const TextFormat> TextFormats() { return kFormats; }

const TextFormat* FindTextFormat(std::string_view name) {
    for (const TextFormat& f : kFormats)
        if (f.name == name) return &f;
    return nullptr;
}

std::string TextFormatNames(bool (*test)(const TextFormat&)) {
    std::vector<std::string_view> names;
    for (const TextFormat& f : kFormats)
        if (test(f)) names.push_back(f.name);
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

std::string LayoutRefusal(const TextFormat& format, const packing::Layout& layout, const std::string& pixelsPerByte) {
    const LayoutRule& rule = format.layout;
    const std::string name = "--format " + std::string(format.name);
    if (rule.vertical && *rule.vertical != layout.vertical)
        return *rule.vertical ? name + " runs bytes down columns: --vertical is needed with it"
                              : name + " runs bytes along rows: --vertical cannot be used with it";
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

packing::Layout LayoutFor(const TextFormat& format, packing::Layout layout) {
    const LayoutRule& rule = format.layout;
    if (rule.vertical) layout.vertical = *rule.vertical;
    if (rule.bitOrder) layout.bitOrder = *rule.bitOrder;
    if (rule.pixelsPerByte) layout.pixelsPerByte = *rule.pixelsPerByte;
    return layout;
}

std::string Upper(const std::string& name) {
    std::string s = name;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string ArrayName(const ConvertedPicture& p, const PackedArray& array, std::size_t frame) {
    std::string name = p.name;
    name += array.suffix;
    if (p.frames) {
        name += '_';
        name += std::to_string(frame);
    }
    return name;
}

std::size_t FrameCount(const ConvertedPicture& p) { return p.arrays.empty() ? 0 : p.arrays[0].frames.size(); }

const std::vector<std::uint8_t>& Initialiser(const std::vector<std::uint8_t>& data) {
    static const std::vector<std::uint8_t> zero{0};
    return data.empty() ? zero : data;
}

std::size_t ExpectedSize(const std::vector<ConvertedPicture>& pictures) {
    std::size_t n = 0;
    for (const auto& p : pictures)
        for (const auto& a : p.arrays)
            for (const auto& d : a.frames) n += d.size();
    return n * 7 + 1024 * pictures.size() + 256;
}

std::string CommentSafe(const std::string& text) {
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) s += '?';
        else if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') s += "* ";
        else s += static_cast<char>(c);
    }
    return s;
}

}  // namespace dotwright::output
