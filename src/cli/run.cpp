#include "cli/run.hpp"

#include <array>
#include <cctype>
#include <bit>
#include <new>

#include "cli/naming.hpp"
#include "cli/options.hpp"
#include "cli/preview.hpp"
#include "conversion/conversion.hpp"
#include "output/text.hpp"
#include "picture/picture.hpp"
#include "platform/paths.hpp"
#include "version.hpp"

namespace dotwright::cli {
namespace {

constexpr const char* kStandardInput = "standard input";

// A failure that belongs to one file: "dotwright: PATH: TEXT".
struct FileFailure {
    std::string path, message;
};

void Put(platform::ByteSink& sink, const std::string& text) { sink.Write(text.data(), text.size()); }

// Set bits of every byte value; std::popcount is a library call where the target
// lacks the instruction.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(std::popcount(b));
    return t;
}();

// Counts the ink pixels on their way to the packer.
class InkCounter final : public ink::InkSink {
public:
    void PutSegment(std::int32_t, std::int32_t, const std::uint8_t* bits, std::int32_t count) override {
        std::uint64_t n = 0;
        for (std::int32_t k = 0; k < (count + 7) / 8; ++k) n += kBitCount[bits[k]];
        ink += n;
    }
    std::uint64_t ink = 0;
};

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
        if (o.rule != ink::Rule::Threshold || o.automatic || o.threshold != 128) replaced = RuleOption(o);
        if (o.invert && lightArt) replaced += replaced.empty() ? "--invert" : " --invert";
        return what + "; most pixels are transparent: try --ink alpha" + (replaced.empty() ? "" : " in place of " + replaced);
    }
    if (looksAtColour && o.rule != ink::Rule::ExactBlack && o.background == ink::Background::White && clear > 0 &&
        lightArt) {
        // Over black, inverted, the light pixels are ink and the transparent ones are not.
        const int limit = o.rule == ink::Rule::Threshold ? o.threshold : 128;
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

// Packed bytes past which a picture is likely too large for its display.
constexpr std::uint64_t kLargeBytes = 1u << 20;

// A converted picture, and how the preview shows each of its arrays.
struct Converted {
    output::ConvertedPicture text;
    std::vector<Look> looks;
};

// How an array of the conversion reads and shows.
Look LookOf(const conversion::Conversion& c, const output::PackedArray& array) {
    Look look;
    look.layout = array.layout;
    if (c.ink.values.kind == ink::Values::Kind::Ink) return look;
    look.ink = false;
    look.bits = array.bitsPerPixel;
    look.colours = array.colours;
    if (look.colours.empty()) look.colour = c.ink.values.colour;
    return look;
}

// Converts one picture; its warnings go to `warnings`, a line each, to be shown once
// the whole run has succeeded.
Converted Convert(const Options& o, const std::string& path, const Console& console, std::string& warnings) {
    std::unique_ptr<platform::InputFile> file =
        path == "-" ? console.openInput() : platform::OpenPictureInput(path);
    picture::LoadOptions load;
    load.orient = o.orient;
    load.name = path;
    const std::unique_ptr<picture::Picture> picture = picture::LoadPicture(std::move(file), load);
    const std::int32_t frames = o.frames ? picture->FrameCount() : 1;
    conversion::Converter converter(*picture, o.conversion, frames);
    const conversion::Conversion& resolved = converter.Resolved();
    const shaping::Size size = converter.Size();
    Converted converted;
    output::ConvertedPicture& c = converted.text;
    c.name = NameOf(o, path);
    c.source = path == "-" ? kStandardInput : path;
    c.width = size.width;
    c.height = size.height;
    c.description = conversion::Describe(resolved);
    c.frames = o.frames;
    for (const conversion::ArrayPlan& plan : converter.Arrays()) {
        c.arrays.push_back(conversion::TextArray(resolved, plan));
        converted.looks.push_back(LookOf(resolved, c.arrays.back()));
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    // A picture with no ink or all ink is almost always a wrong rule; levels and colours are what they are.
    const bool counted = resolved.ink.values.kind == ink::Values::Kind::Ink;
    // Only the usual threshold is checked for keeping an outline: any other rule was chosen.
    const bool outlines = counted && o.defaultInk && !resolved.ink.invert;
    std::uint64_t bytes = 0;
    for (std::int32_t f = 0; f < frames; ++f) {
        InkCounter counter;
        ink::Survey survey;
        std::vector<packing::PackedImage> images =
            converter.Pack(f, counted ? &counter : nullptr, outlines ? &survey : nullptr);
        std::string where = c.source;
        if (frames > 1) where += ", frame " + std::to_string(f + 1);  // counted from 1, as the readers' messages
        if (counted && pixels != 0 && (counter.ink == 0 || counter.ink == pixels)) {
            if (!outlines) converter.SurveyFrame(f, survey);
            warnings += "dotwright: " + where + ": warning: " + NoInkAdvice(resolved.ink, counter.ink == 0, survey) + '\n';
        } else if (outlines) {
            if (const std::string advice = OutlineAdvice(resolved.ink, counter.ink, survey); !advice.empty())
                warnings += "dotwright: " + where + ": warning: " + advice + '\n';
        }
        for (std::size_t k = 0; k < images.size(); ++k) {
            bytes += images[k].bytes.size();
            c.arrays[k].frames.push_back(std::move(images[k].bytes));
        }
        if (o.frames) c.delays.push_back(converter.FrameDelay(f));
    }
    if (bytes > kLargeBytes && !o.conversion.shaping.Any())
        warnings += ("dotwright: " + c.source + ": note: the packed picture takes " + std::to_string(bytes) +
                             " bytes, more than 1 MiB; give --fit WIDTHxHEIGHT to scale it to the display\n");
    return converted;
}

void CheckNotAPicture(const Options& o, const std::string& output) {
    if (output.empty() || output == "-") return;
    for (const auto& p : o.pictures) {
        if (p == "-") continue;
        try {
            output::CheckNotThePicture(p, output);
        } catch (const Failure& e) {
            throw FileFailure{output, e.what()};
        }
    }
}

// Writing the header over the text would lose the text, whatever the spelling or link.
void CheckHeaderNotTheOutput(const Options& o) {
    if (o.header.empty() || o.output == "-" || !platform::IsSameDestination(o.header, o.output)) return;
    throw FileFailure{o.header, "Header file \"" + platform::FullPath(o.header) + "\" is the output file \"" +
                                    platform::FullPath(o.output) + "\" itself: give --header a name of its own"};
}

// A file name that C and C++ compilers take as a header's.
bool IsHeaderName(const std::string& path) {
    std::string extension(platform::ExtensionOf(path, platform::PathDelimiters()));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path != "-" && (extension == "h" || extension == "hpp" || extension == "hh" || extension == "hxx");
}

// Every array of every picture as --preview-png draws it, in the order of the text.
std::unique_ptr<platform::OutputFile> PreviewPicture(const Options& o, const std::vector<Converted>& pictures) {
    if (o.previewPng.empty()) return nullptr;
    std::vector<Shown> shown;
    for (const auto& converted : pictures) {
        const output::ConvertedPicture& c = converted.text;
        for (std::size_t f = 0; f < c.arrays[0].frames.size(); ++f)
            for (std::size_t k = 0; k < c.arrays.size(); ++k)
                shown.push_back(Shown{&c.arrays[k].frames[f], c.width, c.height, &converted.looks[k]});
    }
    try {
        auto file = platform::CreateOutputFile(o.previewPng);
        WritePreviewPng(*file, shown, o.previewLook);
        return file;
    } catch (const Failure& e) {
        throw FileFailure{o.previewPng, e.what()};
    } catch (const std::bad_alloc&) {
        throw FileFailure{o.previewPng, "Out of memory"};
    }
}

void Write(const Options& o, const std::vector<output::ConvertedPicture>& texts, const Console& console,
           std::unique_ptr<platform::OutputFile> preview) {
    output::TextOptions text = o.text;
    std::unique_ptr<platform::OutputFile> header, out;
    if (o.header.empty() && IsHeaderName(o.output)) {
        text.includable = true;
        text.guard = o.output;
    }
    if (!o.header.empty()) {
        // Spelled from the C file's folder, as the compiler looks for it.
        text.header = platform::PathFrom(o.output == "-" ? "./-" : o.output, o.header);
        try {
            header = platform::CreateOutputFile(o.header);
            o.format->writeHeader(*header, texts, text, o.header);
        } catch (const Failure& e) {
            throw FileFailure{o.header, e.what()};
        }
    }
    try {
        if (o.output == "-") {
            o.format->write(console.out, texts, text);
        } else {
            out = platform::CreateOutputFile(o.output);
            o.format->write(*out, texts, text);
        }
    } catch (const Failure& e) {
        throw FileFailure{o.output == "-" ? "standard output" : o.output, e.what()};
    }
    // Both in place, or neither where a signal comes meanwhile.
    platform::InterruptHold hold;
    try {
        if (out) out->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.output, e.what()};
    }
    try {
        if (header) header->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.header, e.what()};
    }
    try {
        if (preview) preview->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.previewPng, e.what()};
    }
}

// The -v lines and the previews.
std::string Report(const Options& o, const std::vector<Converted>& pictures, const Console& console) {
    std::string report;
    for (const auto& converted : pictures) {
        const output::ConvertedPicture& c = converted.text;
        const std::size_t frames = c.arrays[0].frames.size();
        if (o.verbose) {
            std::size_t bytes = 0;
            for (const auto& a : c.arrays)
                for (const auto& d : a.frames) bytes += d.size();
            std::string line = "dotwright: " + c.source + ": " + c.name + ", " + std::to_string(c.width) + " x " +
                               std::to_string(c.height) + " pixels";
            if (c.frames) line += ", " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
            line += ", " + std::to_string(bytes) + (bytes == 1 ? " byte, " : " bytes, ") + c.description + '\n';
            report += line;
        }
        if (o.preview != Preview::None) {
            const int columns = PreviewColumns(console.errColumns, console.columnsVariable);
            for (std::size_t f = 0; f < frames; ++f) {
                for (std::size_t k = 0; k < c.arrays.size(); ++k) {
                    const output::PackedArray& a = c.arrays[k];
                    std::string title = c.name + a.suffix;
                    if (c.frames) title += '_' + std::to_string(f);
                    report += RenderPreview(title, a.frames[f], c.width, c.height, converted.looks[k], o.preview,
                                            columns, console.errTrueColour);
                }
            }
        }
    }
    return report;
}

int Execute(const std::vector<std::string>& args, const Console& console) {
    const Options o = ParseOptions(args);
    if (o.help) {
        Put(console.out, HelpText());
        return 0;
    }
    if (o.version) {
        Put(console.out, std::string("dotwright ") + kVersion + "\n");
        return 0;
    }
    if (o.format->binary && o.output == "-" && console.outIsTerminal)
        throw UsageError("--format " + std::string(o.format->name) +
                         " writes bytes, not text: give -o FILE or send standard output to a file or pipe");
    CheckNotAPicture(o, o.output);
    CheckNotAPicture(o, o.header);
    CheckHeaderNotTheOutput(o);
    CheckNotAPicture(o, o.previewPng);

    std::vector<Converted> pictures;
    std::string warnings;
    for (const auto& path : o.pictures) {
        try {
            pictures.push_back(Convert(o, path, console, warnings));
        } catch (const Failure& e) {
            throw FileFailure{path == "-" ? kStandardInput : path, e.what()};
        } catch (const std::bad_alloc&) {
            throw FileFailure{path == "-" ? kStandardInput : path, "Out of memory"};
        }
    }
    std::vector<const output::ConvertedPicture*> named;
    for (const auto& converted : pictures) named.push_back(&converted.text);
    CheckNames(named, *o.format, o.text.table);
    // Only a run that succeeded says more than its one line.
    const std::string report = warnings + Report(o, pictures, console);
    std::unique_ptr<platform::OutputFile> preview = PreviewPicture(o, pictures);
    std::vector<output::ConvertedPicture> texts;
    for (auto& converted : pictures) texts.push_back(std::move(converted.text));
    Write(o, texts, console, std::move(preview));
    if (o.preview == Preview::Unicode && console.showUtf8) console.showUtf8();
    if (!report.empty()) Put(console.err, report);
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, const Console& console) {
    try {
        return Execute(args, console);
    } catch (const UsageError& e) {
        Put(console.err, std::string("dotwright: ") + e.what() + " (try 'dotwright --help')\n");
        return 2;
    } catch (const FileFailure& f) {
        Put(console.err, "dotwright: " + f.path + ": " + f.message + '\n');
        return 1;
    } catch (...) {
        Put(console.err, "dotwright: " + CurrentFailureMessage() + '\n');
        return 1;
    }
}

}  // namespace dotwright::cli
