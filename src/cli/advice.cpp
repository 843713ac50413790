#include "cli/advice.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "conversion/describe.hpp"
#include "ink/survey.hpp"

namespace dotwright::cli {
namespace {

// Set bits of every byte value; std::popcount is a library call where the target
// lacks the instruction.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(std::popcount(b));
    return t;
}();

// A background that the usual threshold leaves paper.
bool LightBackground(const ink::InkOptions& o) {
    return ink::Luma(picture::Rgba{o.background.r, o.background.g, o.background.b, 255}) >= ink::kUsualThreshold;
}

// The option that stands for the ink rule, for advice that replaces it.
std::string RuleOption(const ink::InkOptions& o) {
    switch (o.rule) {
        case ink::Rule::ExactBlack: return "--exact-black";
        case ink::Rule::Alpha: return "--ink alpha";
        case ink::Rule::FloydSteinberg: return "--dither floyd-steinberg";
        case ink::Rule::Atkinson: return "--dither atkinson";
        case ink::Rule::Bayer: return "--dither bayer";
        case ink::Rule::Threshold: break;
    }
    return "--threshold";
}

// What would have inked part of this picture, judged on its own pixels; never an
// option that swaps no ink for all ink (as --invert alone does).
std::string NoInkAdvice(const ink::InkOptions& o, bool none, const ink::Survey& s) {
    std::string what = none ? "no pixel is ink" : "every pixel is ink";
    switch (o.rule) {
        case ink::Rule::ExactBlack: what += " as pure black"; break;
        case ink::Rule::Threshold: what += " at threshold " + std::to_string(o.threshold); break;
        case ink::Rule::Alpha: what += " by opacity"; break;
        default: what += " with " + conversion::DescribeRule(o); break;
    }
    if (o.invert) what += " inverted";
    const std::uint64_t pixels = s.Pixels(), clear = pixels - s.Opaque();
    if (s.Opaque() == 0) return what + "; every pixel is transparent: there is nothing to draw";
    const bool looksAtColour = o.rule != ink::Rule::Alpha;
    const bool lightArt = s.OpaqueLight() * 2 > s.Opaque();
    if (looksAtColour && clear * 2 > pixels) {
        // Opacity makes the art itself ink: inverting it too would light the paper.
        std::string replaced;
        if (o.rule != ink::Rule::Threshold || o.automatic || o.threshold != ink::kUsualThreshold) replaced = RuleOption(o);
        if (o.invert && lightArt) replaced += replaced.empty() ? "--invert" : " --invert";
        return what + "; most pixels are transparent: try --ink alpha" + (replaced.empty() ? "" : " in place of " + replaced);
    }
    if (looksAtColour && o.rule != ink::Rule::ExactBlack && LightBackground(o) && clear > 0 && lightArt) {
        // Over black, inverted, the light pixels are ink and the transparent ones are not.
        const int limit = o.rule == ink::Rule::Threshold ? o.threshold : ink::kUsualThreshold;
        const std::uint64_t lit = pixels - s.Below(limit, ink::Background::Black);
        if (lit > 0 && lit < pixels)
            return what + "; the art is light on transparency: try --background black" + (o.invert ? "" : " --invert");
    }
    const ink::Background seen = o.rule == ink::Rule::Threshold || o.rule == ink::Rule::FloydSteinberg ||
                                         o.rule == ink::Rule::Atkinson || o.rule == ink::Rule::Bayer
                                     ? o.background
                                     : ink::Background::White;
    if (const auto split = ink::OtsuThreshold(s.Histogram(seen)); split && o.automatic) {
        // Only a frame of several can miss Otsu's split: it is chosen over them all.
        return what + "; this frame alone splits at " + std::to_string(*split) +
               ", and --threshold auto chooses one threshold for every frame: give -t to choose another";
    } else if (split) {
        std::string advice = "; Otsu's method splits this picture at " + std::to_string(*split) + ": try --threshold auto";
        if (o.rule != ink::Rule::Threshold) advice += " in place of " + RuleOption(o);
        return what + advice;
    }
    const auto shades = s.Histogram(seen);
    int luma = 0;
    while (luma < 255 && shades[static_cast<std::size_t>(luma)] == 0) ++luma;
    return what + "; every pixel has luma " + std::to_string(luma) + ": there is nothing to tell apart";
}

// The usual threshold keeps only an outline when it inks under a quarter of the pixels
// that Otsu's split of the same picture inks: the light fill of a colour icon is lost
// and its dark edges stay.
std::string OutlineAdvice(const ink::InkOptions& o, std::uint64_t ink, const ink::Survey& s) {
    const auto split = ink::OtsuThreshold(s.Histogram(o.background));
    if (ink == 0 || !split || *split <= o.threshold) return std::string();
    const std::uint64_t inked = s.Below(*split, o.background);
    if (ink * 4 >= inked) return std::string();
    return "at threshold " + std::to_string(o.threshold) + " only an outline is ink (" + std::to_string(ink) +
           " pixels, where Otsu's split at " + std::to_string(*split) + " inks " + std::to_string(inked) +
           "); try --threshold auto or -t " + std::to_string(*split);
}

// Inverting dark-on-light art lights its paper: right for a panel whose 1 is white, but
// more often the slip of a newcomer to OLEDs. Only the rules that read the luma are
// asked; `lit` pixels of `pixels` are ink.
bool LightsLightPaper(const ink::InkOptions& o, std::uint64_t lit, std::uint64_t pixels) {
    const bool luma = o.rule == ink::Rule::Threshold || o.rule == ink::Rule::FloydSteinberg ||
                      o.rule == ink::Rule::Atkinson || o.rule == ink::Rule::Bayer;
    return luma && o.invert && lit != pixels && lit * 2 > pixels;
}

// The paper of a picture with transparency is its transparent pixels, over the
// background; of an opaque one, the shade most of it has.
bool PaperIsLight(const ink::InkOptions& o, const ink::Survey& s) {
    if (s.Opaque() != s.Pixels()) return LightBackground(o);
    return s.OpaqueLight() * 2 > s.Opaque();
}

// Packed bytes past which a picture is likely too large for its display.
constexpr std::uint64_t kLargeBytes = 1u << 20;

}  // namespace

void InkCounter::PutSegment(std::int32_t, std::int32_t, const std::uint8_t* bits, std::int32_t count) {
    const auto bytes = static_cast<std::size_t>(count + 7) / 8;
    std::uint64_t n = 0;
    std::size_t k = 0;
    // Eight bytes at a time, counted within the word: a byte at a time took a tenth of
    // an exact-black run on a large bitmap.
    for (; k + 8 <= bytes; k += 8) {
        std::uint64_t v;
        std::memcpy(&v, bits + k, 8);
        v -= (v >> 1) & 0x5555555555555555ull;
        v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        n += (v * 0x0101010101010101ull) >> 56;
    }
    for (; k < bytes; ++k) n += kBitCount[bits[k]];
    ink += n;
    pixels += static_cast<std::uint64_t>(count);
}

void InkCounter::PutRows(std::int32_t, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) {
    // The bits after the last pixel are 0: whole bytes are counted.
    const std::int64_t bytes = (static_cast<std::int64_t>(rows) * width + 7) / 8;
    std::uint64_t n = 0;
    for (std::int64_t k = 0; k < bytes; ++k) n += kBitCount[bits[k]];
    ink += n;
    pixels += static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(width);
}

FrameWatch::FrameWatch(const conversion::Converter& converter, const Options& o)
    : survey(converter.Resolved().ink.background) {
    const conversion::Conversion& resolved = converter.Resolved();
    // A picture with no ink or all ink is almost always a wrong rule; levels and colours are what they are.
    counted = resolved.ink.values.kind == ink::Values::Kind::Ink;
    // Only the usual threshold is checked for keeping an outline: any other rule was chosen.
    outlines = counted && o.defaultInk && !resolved.ink.invert;
    alongside = !ink::Diffuses(resolved.ink.rule);
}

std::string FrameWatch::Warning(conversion::Converter& converter, std::int32_t frame, const std::string& where) {
    const conversion::Conversion& resolved = converter.Resolved();
    const shaping::Size size = converter.Size();
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    if (counted && pixels != 0 && (counter.ink == 0 || counter.ink == pixels)) {
        // A survey stopped early stopped on mixed ink, which gives no such warning.
        if (!outlines && !alongside) converter.SurveyFrame(frame, survey);
        return "dotwright: " + where + ": warning: " + NoInkAdvice(resolved.ink, counter.ink == 0, survey) + '\n';
    }
    if (counted && LightsLightPaper(resolved.ink, counter.ink, pixels)) {
        converter.SurveyFrame(frame, survey);
        if (PaperIsLight(resolved.ink, survey))
            return "dotwright: " + where + ": warning: --invert lights " + std::to_string(counter.ink * 100 / pixels) +
                   "% of the pixels, the light paper of dark-on-light art: leave it out for a display whose 1 is lit "
                   "(an OLED, an LCD, drawBitmap), keep it for a panel whose 1 is white\n";
    }
    if (outlines) {
        if (const std::string advice = OutlineAdvice(resolved.ink, counter.ink, survey); !advice.empty())
            return "dotwright: " + where + ": warning: " + advice + '\n';
    }
    return std::string();
}

std::string FrameWhere(const std::string& source, std::int32_t frame, std::int32_t frames) {
    // Counted from 1, as the readers' messages.
    return frames > 1 ? source + ", frame " + std::to_string(frame + 1) : source;
}

std::string LargeNote(const Options& o, const std::string& source, std::uint64_t bytes) {
    if (bytes <= kLargeBytes || o.conversion.shaping.Any()) return std::string();
    return "dotwright: " + source + ": note: the packed picture takes " + std::to_string(bytes) +
           " bytes, more than 1 MiB; give --fit WIDTHxHEIGHT to scale it to the display\n";
}

namespace {

// Whole MiB, rounded up; and a limit that holds `bytes`, as --max-output takes it.
std::string Mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }
std::string SizeThatHolds(std::uint64_t bytes) {
    if (bytes <= std::uint64_t{1} << 30) return Mebibytes(bytes) + "M";
    return std::to_string((bytes + (std::uint64_t{1} << 30) - 1) >> 30) + "G";
}

}  // namespace

std::string OutputLimitRefusal(const Options& o, std::uint64_t bytes) {
    if (bytes <= o.maxOutput) return std::string();
    // In the limit's own unit: a limit given in bytes, in bytes.
    const bool whole = o.maxOutput % (std::uint64_t{1} << 20) == 0;
    const auto shown = [&](std::uint64_t n) { return whole ? Mebibytes(n) + " MiB" : std::to_string(n) + " bytes"; };
    return "The text would take " + shown(bytes) + ", more than --max-output " + shown(o.maxOutput) +
           ": give --max-output " + SizeThatHolds(bytes) + " to write it, or shape the picture smaller";
}

std::string FramesNote(const Options& o, const std::string& source, std::int32_t count) {
    if (o.frames || count <= 1) return std::string();
    return "dotwright: " + source + ": warning: the picture has " + std::to_string(count) +
           " frames and only the first is converted: " +
           (o.text.table.empty() ? "give --frames for an array of each"
                                 : "convert it with --frames in a run without --table") +
           '\n';
}

std::string FormatCaution(const Options& o, const output::ConvertedPicture& c) {
    if (o.format->caution == nullptr) return std::string();
    const std::string caution = o.format->caution(c);
    return caution.empty() ? std::string() : "dotwright: " + c.source + ": warning: " + caution + '\n';
}

std::string PackFrames(conversion::Converter& converter, const Options& o, output::ConvertedPicture& c,
                       std::int32_t frames) {
    const std::int32_t count = converter.FrameCount();
    std::string warnings;
    std::uint64_t bytes = 0;
    for (std::int32_t f = 0; f < frames; ++f) {
        FrameWatch watch(converter, o);
        std::vector<packing::PackedImage> images = converter.Pack(f, watch.Tap(), watch.Survey());
        warnings += watch.Warning(converter, f, FrameWhere(c.source, f, frames));
        for (std::size_t k = 0; k < images.size(); ++k) {
            bytes += images[k].bytes.size();
            c.arrays[k].frames.push_back(std::move(images[k].bytes));
        }
        if (o.frames) c.delays.push_back(converter.FrameDelay(f));
    }
    return warnings + LargeNote(o, c.source, bytes) + FramesNote(o, c.source, count) + FormatCaution(o, c);
}

}  // namespace dotwright::cli
