#pragma once
// What every reader's fuzz target does with a picture that loads: every frame read
// through the row contract, then through the shaping steps, then converted under an
// ink rule, packed and written as array text, all chosen by the input's last bytes so
// every seed is a whole file too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/describe.hpp"
#include "errors.hpp"
#include "ink/rules.hpp"
#include "ink/values.hpp"
#include "output/classic_text.hpp"
#include "output/formats.hpp"
#include "output/text.hpp"
#include "picture/picture.hpp"
#include "shaping/fit.hpp"
#include "shaping/placement.hpp"
#include "shaping/resample.hpp"
#include "shaping/shaping.hpp"
#include "support/row_contract.hpp"
#include "working_memory.hpp"

namespace fuzzcheck {

using namespace dotwright;

// Larger pictures are legitimate, but reading them only costs time and memory per
// input; the reader still loads and checks their headers. The packed buffer never has
// more bytes than the picture has pixels, so it stays within this too.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 16;
constexpr std::int32_t kMaxFrames = 64;
// What the shaping steps make of such a picture is read up to this size: a scale by 4
// at most, or a resize or canvas of about as many pixels.
constexpr std::int64_t kMaxShapedPixels = kMaxPixels * 16;

// The working memory that readers and steps may take, as --max-memory sets it for a
// run: a file that claims more is refused with its line, and what grows past the RSS
// limit that run_ci.sh sets (256 MiB) is a finding.
constexpr std::uint64_t kWorkingMemory = std::uint64_t{64} << 20;

[[noreturn]] inline void Finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// The bytes as a file, or, for a third of the inputs (by size), as a stream whose end
// is known only when it comes, given out a few bytes a read as a pipe does: readers
// meet a Size() that is no bound.
inline std::unique_ptr<platform::InputFile> Input(std::vector<std::uint8_t> bytes) {
    if (bytes.size() % 3 != 0) return platform::MemoryInputFile(std::move(bytes));
    auto held = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    auto served = std::make_shared<std::size_t>(0);
    return platform::StreamInputFile([held, served](void* dst, std::size_t n) {
        const std::size_t count = std::min({n, std::size_t{4093}, held->size() - *served});
        if (count != 0) std::memcpy(dst, held->data() + *served, count);
        *served += count;
        return count;
    });
}

class NullSink : public platform::ByteSink {
public:
    void Write(const char*, std::size_t n) override { total += n; }
    std::size_t total = 0;
};

// The ink stage's promise to the packer: segments inside the picture, starting on
// a byte, zero bits after the last pixel, no pixel twice.
class SegmentContract : public ink::InkSink {
public:
    SegmentContract(std::int32_t w, std::int32_t h)
        : w_(w), h_(h), stride_((static_cast<std::size_t>(w) + 7) / 8), seen_(stride_ * static_cast<std::size_t>(h)) {}
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        if (y < 0 || y >= h_ || x0 < 0 || x0 % 8 != 0 || count <= 0 || count > w_ - x0)
            Finding("segment outside the picture");
        const auto bytes = static_cast<std::size_t>(count + 7) / 8;
        const auto tail = static_cast<std::uint8_t>(count % 8 == 0 ? 0xFF : 0xFF00 >> (count % 8));
        if ((bits[bytes - 1] & ~tail & 0xFF) != 0) Finding("bits after the last pixel");
        std::uint8_t* row = seen_.data() + stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x0 / 8);
        for (std::size_t k = 0; k < bytes; ++k) {
            const std::uint8_t mask = k + 1 == bytes ? tail : 0xFF;
            if (row[k] & mask) Finding("pixel delivered twice");
            row[k] = static_cast<std::uint8_t>(row[k] | mask);
        }
    }

private:
    std::int32_t w_, h_;
    std::size_t stride_;
    std::vector<std::uint8_t> seen_;
};

// What a pixel holds, drawn from one byte: one bit of ink, grey levels, a colour
// format or a palette of 2 to 8 colours (with planes or not), and a mask.
inline void ChooseValues(std::uint8_t depth, conversion::Conversion& c) {
    static const picture::Rgba kColours[] = {{255, 255, 255, 255}, {0, 0, 0, 255},   {255, 0, 0, 255},
                                             {255, 255, 0, 255},   {0, 255, 0, 255}, {0, 0, 255, 255},
                                             {255, 128, 0, 255},   {9, 99, 199, 255}};
    ink::Values& v = c.ink.values;
    const int pick = (depth >> 2) & 7;
    switch (depth & 3) {
        case 0: return;
        case 1:
            v.kind = ink::Values::Kind::Grey;
            v.greyBits = pick % 3 == 0 ? 2 : pick % 3 == 1 ? 4 : 8;
            break;
        case 2:
            v.kind = ink::Values::Kind::Colour;
            v.colour = static_cast<ink::ColourFormat>(pick % 4);
            break;
        default:
            v.kind = ink::Values::Kind::Palette;
            v.palette.assign(kColours, kColours + 2 + pick % 7);
            c.planes = (depth & 0x20) != 0;
            break;
    }
    c.mask = (depth & 0x40) != 0 && v.kind != ink::Values::Kind::Palette;
    c.layout.bigEndian = (depth & 0x80) == 0;
    if (c.ink.rule == ink::Rule::ExactBlack) c.ink.rule = ink::Rule::Threshold;
    c.layout.pixelsPerByte = 8;
    if (ink::BitsPerPixel(c.ink) > 8) c.layout.vertical = false;
}

// The colour steps of the shaping over the picture, their settings drawn from the two
// bytes, the result read through the row contract.
inline void CheckShaping(picture::Picture& picture, std::uint8_t choice, std::uint8_t depth) {
    const std::int32_t w = picture.Width(), h = picture.Height();
    if (w < 1 || h < 1) return;
    const picture::Rgba paper{255, 255, 255, 255};
    std::vector<std::unique_ptr<picture::Picture>> steps;
    picture::Picture* shaped = &picture;
    std::int64_t largest = 0;  // of the steps' results
    auto add = [&](std::unique_ptr<picture::Picture> step) {
        largest = std::max(largest, std::int64_t{step->Width()} * step->Height());
        shaped = step.get();
        steps.push_back(std::move(step));
    };
    try {
        const std::int32_t x = choice % w, y = depth % h;
        add(shaping::CropPicture(*shaped, shaping::Rect{x, y, w - x, h - y}));
        if ((choice & 1) != 0) add(shaping::TrimPicture(*shaped));
        if ((depth & 1) != 0)
            add(shaping::LevelsPicture(*shaped, shaping::Levels{depth % 201 - 100, choice % 201 - 100, 100 + depth * 30}));
        const std::int32_t side = 1 + (choice ^ depth) % 200;
        switch ((choice >> 1) % 4) {
            case 0: add(shaping::ScalePicture(*shaped, 1 + depth % 4)); break;
            case 1: add(shaping::ResizePicture(*shaped, shaping::Size{side, (depth & 2) != 0 ? 0 : 1 + depth % 150})); break;
            case 2: add(shaping::FitPicture(*shaped, side, 1 + depth % 150, paper)); break;
            default: break;
        }
        add(shaping::CanvasPicture(*shaped, shaping::Size{1 + choice % 120, 1 + depth % 90},
                                   static_cast<shaping::Align>(depth % 9), paper));
    } catch (const SettingsError&) {
        return;  // nothing but paper to trim
    }
    // Enlarging steps make results that cost the sanitizers seconds an input, even when
    // a later canvas keeps a corner (a resize of 4 x 8195 pixels to 69 wide: 9.7 million
    // pixels, 29 s; 0.6 s without them).
    if (largest > kMaxShapedPixels) return;
    dwtest::RowContract contract(shaped->Width(), shaped->Height(), false);
    shaped->ReadFrame(0, contract);
    contract.Finish();
    if (!contract.violation.empty()) Finding("shaping: " + contract.violation);
}

inline void CheckPicture(picture::Picture& picture, std::uint8_t choice, std::uint8_t depth) {
    const std::int32_t w = picture.Width(), h = picture.Height(), frames = picture.FrameCount();
    if (w < 0 || h < 0) Finding("negative picture size");
    if (frames < 1) Finding("no frame");
    if (std::int64_t{w} * h > kMaxPixels) return;
    for (std::int32_t f = 0; f < frames && f < kMaxFrames; ++f) {
        dwtest::RowContract contract(w, h, false);
        picture.ReadFrame(f, contract);
        contract.Finish();
        if (!contract.violation.empty()) Finding("frame " + std::to_string(f) + ": " + contract.violation);
    }
    CheckShaping(picture, choice, depth);
    ink::InkOptions ink;
    ink.rule = static_cast<ink::Rule>(choice % 5);
    ink.threshold = 128;
    ink.invert = (choice & 0x08) != 0;
    ink.background = (choice & 0x10) != 0 ? ink::Background::Black : ink::Background::White;
    {
        SegmentContract segments(w, h);
        ink::ConvertFrame(picture, 0, ink, segments);
    }
    conversion::Conversion c;
    c.ink = ink;
    c.layout.pixelsPerByte = (choice >> 5) + 1;
    c.layout.vertical = (choice & 0x20) != 0;
    c.layout.bitOrder = (choice & 0x40) != 0 ? packing::BitOrder::LsbFirst : packing::BitOrder::Usual;
    c.shaping.rotation = static_cast<shaping::Rotation>((choice >> 3) % 4);
    c.shaping.flip = static_cast<shaping::Flip>((choice >> 1) % 3);
    ChooseValues(depth, c);
    // A text format drawn from both bytes, fitted to the conversion as a command line
    // is; one that refuses it gives way to C, which takes every conversion.
    const auto formats = output::TextFormats();
    const output::TextFormat* format = &formats[static_cast<std::size_t>(choice ^ depth) % formats.size()];
    const bool oneBit = c.ink.values.kind == ink::Values::Kind::Ink;
    const bool lvglAlpha = oneBit && (depth & 0x10) != 0 && format->lvglAlpha;
    {
        conversion::Conversion fitted = c;
        output::FormatRequest request{fitted.ink, fitted.layout, fitted.mask, fitted.planes, "", false, lvglAlpha};
        if (output::FitFormat(*format, request).empty()) {
            c = fitted;
        } else {
            format = output::FindTextFormat("c");
            output::FormatRequest plain{c.ink, c.layout, c.mask, c.planes, "", false, false};
            if (!output::FitFormat(*format, plain).empty()) Finding("C refuses a conversion");
        }
    }
    conversion::Converter converter(picture, c);
    const std::vector<packing::PackedImage> images = converter.Pack(0);
    if (images.size() != converter.Arrays().size()) Finding("arrays missing");
    for (std::size_t k = 0; k < images.size(); ++k)
        if (images[k].Length() != converter.Arrays()[k].length) Finding("array of the wrong length");
    NullSink sink;
    if (oneBit) {
        const bool size = (choice & 0x80) != 0;
        output::WriteClassicArray(sink, "image", w, h, output::SizePrefix{size, size, size}, images[0].bytes);
        if (sink.total < static_cast<std::size_t>(images[0].Length()) * 4) Finding("array text shorter than its data");
    }
    // The text of every array in the format, as a run writes it.
    output::ConvertedPicture text;
    text.name = "image";
    text.source = "fuzz";
    text.width = converter.Size().width, text.height = converter.Size().height;
    text.description = conversion::Describe(c);
    for (std::size_t k = 0; k < images.size(); ++k) {
        text.arrays.push_back(conversion::TextArray(c, converter.Arrays()[k]));
        text.arrays.back().frames.push_back(images[k].bytes);
    }
    output::TextOptions options;
    options.lvglAlpha = lvglAlpha;
    options.table = (choice & 1) != 0 ? "all" : "";
    options.includable = (depth & 0x08) != 0;
    options.guard = "image.h";
    NullSink formatted;
    try {
        format->write(formatted, {text}, options);
    } catch (const UnsupportedPicture&) {
        return;  // a size that the format cannot hold (LVGL's), refused as a run refuses it
    }
    if (formatted.total < static_cast<std::size_t>(images[0].Length())) Finding("text shorter than its data");
}

}  // namespace fuzzcheck

// Every target of a reader includes this header once: the limit is set before any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dotwright::SetWorkingMemoryLimit(fuzzcheck::kWorkingMemory, "--max-memory");
    return 0;
}
