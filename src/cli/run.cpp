#include "cli/run.hpp"

#include <array>
#include <bit>
#include <map>
#include <new>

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

output::ConvertedPicture Convert(const Options& o, const std::string& path, const Console& console) {
    std::unique_ptr<platform::InputFile> file =
        path == "-" ? platform::MemoryInputFile(console.readInput()) : platform::OpenInputFile(path);
    const std::unique_ptr<picture::Picture> picture = picture::LoadPicture(std::move(file));
    conversion::Converter converter(*picture, o.conversion);
    const shaping::Size size = converter.Size();
    output::ConvertedPicture c;
    c.name = !o.name.empty() ? o.name : path == "-" ? "image" : output::DeriveArrayName(path);
    c.source = path == "-" ? kStandardInput : path;
    c.width = size.width;
    c.height = size.height;
    c.description = conversion::Describe(o.conversion);
    c.frames = o.frames;
    const std::int32_t frames = o.frames ? converter.FrameCount() : 1;
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    for (std::int32_t f = 0; f < frames; ++f) {
        InkCounter counter;
        packing::PackedImage image = converter.Pack(f, &counter);
        if (pixels != 0 && (counter.ink == 0 || counter.ink == pixels)) {
            std::string where = c.source;
            if (frames > 1) where += ", frame " + std::to_string(f);
            Put(console.err, "dotwright: " + where + ": warning: " + NoInkAdvice(o.conversion.ink, counter.ink == 0) + '\n');
        }
        c.data.push_back(std::move(image.bytes));
    }
    return c;
}

void CheckNames(const std::vector<output::ConvertedPicture>& pictures, const output::TextFormat& format) {
    std::map<std::string, const std::string*> seen;
    for (const auto& c : pictures) {
        for (const auto& name : format.names(c)) {
            auto [at, fresh] = seen.emplace(name, &c.source);
            if (!fresh)
                throw UsageError(*at->second + " and " + c.source + " both give the name '" + name +
                                 "': convert them in separate runs or rename one");
        }
    }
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

void Write(const Options& o, const std::vector<output::ConvertedPicture>& texts, const Console& console) {
    output::TextOptions text = o.text;
    std::unique_ptr<platform::OutputFile> header;
    if (!o.header.empty()) {
        text.header = std::string(platform::FileNamePart(o.header, platform::PathDelimiters()));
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

void Report(const Options& o, const std::vector<output::ConvertedPicture>& pictures, const Console& console) {
    if (o.preview == Preview::Unicode && console.showUtf8) console.showUtf8();
    for (const auto& c : pictures) {
        if (o.verbose) {
            std::size_t bytes = 0;
            for (const auto& d : c.data) bytes += d.size();
            std::string line = "dotwright: " + c.source + ": " + c.name + ", " + std::to_string(c.width) + " x " +
                               std::to_string(c.height) + " pixels";
            if (c.frames) line += ", " + std::to_string(c.data.size()) + (c.data.size() == 1 ? " frame" : " frames");
            line += ", " + std::to_string(bytes) + (bytes == 1 ? " byte, " : " bytes, ") + c.description + '\n';
            Put(console.err, line);
        }
        if (o.preview != Preview::None) {
            for (std::size_t f = 0; f < c.data.size(); ++f) {
                const std::string title = c.frames ? c.name + "_" + std::to_string(f) : c.name;
                Put(console.err, RenderPreview(title, c.data[f], c.width, c.height, o.conversion.layout, o.preview,
                                               console.errColumns > 0 ? console.errColumns : 80));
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

    std::vector<output::ConvertedPicture> pictures;
    for (const auto& path : o.pictures) {
        try {
            pictures.push_back(Convert(o, path, console));
        } catch (const Failure& e) {
            throw FileFailure{path == "-" ? kStandardInput : path, e.what()};
        } catch (const std::bad_alloc&) {
            throw FileFailure{path == "-" ? kStandardInput : path, "Out of memory"};
        }
    }
    CheckNames(pictures, *o.format);
    Report(o, pictures, console);
    Write(o, pictures, console);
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
