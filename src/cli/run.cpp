#include "cli/run.hpp"

#include <array>
#include <cctype>
#include <bit>
#include <new>

#include "cli/advice.hpp"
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
    warnings += PackFrames(converter, o, c, frames);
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
