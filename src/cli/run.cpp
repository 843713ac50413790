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

std::string NoInkAdvice(const ink::InkOptions& o, bool none) {
    std::string what = none ? "no pixel is ink" : "every pixel is ink";
    switch (o.rule) {
        case ink::Rule::ExactBlack: what += " as pure black"; break;
        case ink::Rule::Threshold: what += " at threshold " + std::to_string(o.threshold); break;
        default: what += " with " + conversion::DescribeRule(o); break;
    }
    if (o.invert) what += " inverted";
    return what + "; try --threshold, --dither or --invert";
}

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

Converted Convert(const Options& o, const std::string& path, const Console& console) {
    std::unique_ptr<platform::InputFile> file =
        path == "-" ? platform::MemoryInputFile(console.readInput()) : platform::OpenInputFile(path);
    const std::unique_ptr<picture::Picture> picture = picture::LoadPicture(std::move(file));
    conversion::Converter converter(*picture, o.conversion);
    const shaping::Size size = converter.Size();
    Converted converted;
    output::ConvertedPicture& c = converted.text;
    c.name = NameOf(o, path);
    c.source = path == "-" ? kStandardInput : path;
    c.width = size.width;
    c.height = size.height;
    c.description = conversion::Describe(o.conversion);
    c.frames = o.frames;
    for (const conversion::ArrayPlan& plan : converter.Arrays()) {
        c.arrays.push_back(conversion::TextArray(o.conversion, plan));
        converted.looks.push_back(LookOf(o.conversion, c.arrays.back()));
    }
    const std::int32_t frames = o.frames ? converter.FrameCount() : 1;
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    // A picture with no ink or all ink is almost always a wrong rule; levels and colours are what they are.
    const bool counted = o.conversion.ink.values.kind == ink::Values::Kind::Ink;
    for (std::int32_t f = 0; f < frames; ++f) {
        InkCounter counter;
        std::vector<packing::PackedImage> images = converter.Pack(f, counted ? &counter : nullptr);
        if (counted && pixels != 0 && (counter.ink == 0 || counter.ink == pixels)) {
            std::string where = c.source;
            if (frames > 1) where += ", frame " + std::to_string(f);
            Put(console.err, "dotwright: " + where + ": warning: " + NoInkAdvice(o.conversion.ink, counter.ink == 0) + '\n');
        }
        for (std::size_t k = 0; k < images.size(); ++k) c.arrays[k].frames.push_back(std::move(images[k].bytes));
        if (o.frames) c.delays.push_back(converter.FrameDelay(f));
    }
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

// A file name that C and C++ compilers take as a header's.
bool IsHeaderName(const std::string& path) {
    std::string extension(platform::ExtensionOf(path, platform::PathDelimiters()));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path != "-" && (extension == "h" || extension == "hpp" || extension == "hh" || extension == "hxx");
}

void Write(const Options& o, const std::vector<output::ConvertedPicture>& texts, const Console& console) {
    output::TextOptions text = o.text;
    std::unique_ptr<platform::OutputFile> header;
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
            auto out = platform::CreateOutputFile(o.output);
            o.format->write(*out, texts, text);
            out->Commit();
        }
    } catch (const Failure& e) {
        throw FileFailure{o.output == "-" ? "standard output" : o.output, e.what()};
    }
    try {
        if (header) header->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.header, e.what()};
    }
}

void Report(const Options& o, const std::vector<Converted>& pictures, const Console& console) {
    if (o.preview == Preview::Unicode && console.showUtf8) console.showUtf8();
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
            Put(console.err, line);
        }
        if (o.preview != Preview::None) {
            for (std::size_t f = 0; f < frames; ++f) {
                for (std::size_t k = 0; k < c.arrays.size(); ++k) {
                    const output::PackedArray& a = c.arrays[k];
                    std::string title = c.name + a.suffix;
                    if (c.frames) title += '_' + std::to_string(f);
                    Put(console.err, RenderPreview(title, a.frames[f], c.width, c.height, converted.looks[k], o.preview,
                                                   console.errColumns > 0 ? console.errColumns : 80, console.errTrueColour));
                }
            }
        }
    }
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

    std::vector<Converted> pictures;
    for (const auto& path : o.pictures) {
        try {
            pictures.push_back(Convert(o, path, console));
        } catch (const Failure& e) {
            throw FileFailure{path == "-" ? kStandardInput : path, e.what()};
        } catch (const std::bad_alloc&) {
            throw FileFailure{path == "-" ? kStandardInput : path, "Out of memory"};
        }
    }
    std::vector<const output::ConvertedPicture*> named;
    for (const auto& converted : pictures) named.push_back(&converted.text);
    CheckNames(named, *o.format, o.text.table);
    Report(o, pictures, console);
    std::vector<output::ConvertedPicture> texts;
    for (auto& converted : pictures) texts.push_back(std::move(converted.text));
    Write(o, texts, console);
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
