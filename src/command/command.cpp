/*
 * Carries one run of the command from argument list to exit status. Run wraps Execute and turns
 * whatever it throws into a message and a status. Execute parses the options, converts the
 * pictures one after another in memory, checks that their names do not clash, prints the verbose
 * lines and previews, and only then calls Write. That order matters: a picture that cannot be
 * converted ends the run before an output file is created.
 */
#include "command/command.hpp"

#include <array>
#include <bit>
#include <map>
#include <new>
#include <ostream>

#include "command/options.hpp"
#include "command/preview.hpp"
#include "output/array_name.hpp"
#include "output/source_text.hpp"
#include "picture/fit.hpp"
#include "picture/picture.hpp"
#include "platform/console.hpp"
#include "platform/file_names.hpp"
#include "platform/files.hpp"
#include "version.hpp"

namespace dotwright::command {
namespace {

constexpr const char* kStandardInput = "standard input";

// A failure that belongs to one file: "dotwright: PATH: TEXT".
struct FileFailure {
    // Has no base class, so handlers for platform::Exception and std::exception let it pass and
    // only Run's own clause catches it.
    std::string path, message;
};

// Set bits of every byte value; std::popcount is a library call where the target
// lacks the instruction.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(std::popcount(b));
    return t;
}();

// Counts the ink pixels on their way to the packer.
class InkCounter : public ink::InkSink {
public:
    explicit InkCounter(ink::InkSink& next) : next_(next) {}
    // Counts whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. The spare bits of the last byte
    // are counted too, so they must be zero for the total to be right. The segment then goes on
    // unchanged.
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        std::uint64_t n = 0;
        for (std::int32_t k = 0; k < (count + 7) / 8; ++k) n += kBitCount[bits[k]];
        ink += n;
        next_.PutSegment(y, x0, bits, count);
    }
    std::uint64_t ink = 0;

private:
    // Not owned; the next sink must outlive the counter.
    ink::InkSink& next_;
};

// Shared by Description and NoInkAdvice, so the result and the warning name a rule in the same
// words.
std::string RuleText(const ink::InkOptions& o) {
    switch (o.rule) {
        case ink::Rule::ExactBlack: return "pure black";
        case ink::Rule::Threshold: return "luma below " + std::to_string(o.threshold);
        case ink::Rule::FloydSteinberg: return "Floyd-Steinberg dithering";
        case ink::Rule::Atkinson: return "Atkinson dithering";
        case ink::Rule::Bayer: return "Bayer dithering";
    }
    return std::string();
}

// What the comment and the verbose line say about the layout and the ink.
std::string Description(const Options& o) {
    const auto& p = o.pack;
    std::string s = p.vertical ? "vertical bytes" : "horizontal bytes";
    s += ", " + std::to_string(p.pixelsPerByte) + (p.pixelsPerByte == 1 ? " pixel" : " pixels") + " per byte, ";
    // EffectiveBitOrder is asked instead of reading p.bitOrder, so that the text tells the order
    // in force when the user gave none.
    s += packing::EffectiveBitOrder(p) == packing::BitOrder::MsbFirst ? "most" : "least";
    s += " significant bit first, ink: " + RuleText(o.ink);
    if (o.ink.invert) s += ", inverted";
    // Exact black is left out because ParseOptions refuses --background with it.
    if (o.ink.rule != ink::Rule::ExactBlack && o.ink.background == ink::Background::Black)
        s += ", transparent as black";
    // From here the clauses follow the order in which a picture is shaped: fit, then turn, then
    // flip.
    if (o.fit) s += ", fitted to " + std::to_string(o.fit->width) + " x " + std::to_string(o.fit->height);
    switch (p.rotation) {
        case packing::Rotation::None: break;
        case packing::Rotation::Quarter: s += ", turned 90 degrees clockwise"; break;
        case packing::Rotation::Half: s += ", turned 180 degrees"; break;
        case packing::Rotation::ThreeQuarters: s += ", turned 270 degrees clockwise"; break;
    }
    if (p.flip == packing::Flip::Horizontal) s += ", flipped left to right";
    if (p.flip == packing::Flip::Vertical) s += ", flipped top to bottom";
    return s;
}

// `none` picks between the two extremes. With threshold 0 and no ink the text is "no pixel is ink
// at threshold 0; try --threshold, --dither or --invert".
std::string NoInkAdvice(const ink::InkOptions& o, bool none) {
    std::string what = none ? "no pixel is ink" : "every pixel is ink";
    switch (o.rule) {
        case ink::Rule::ExactBlack: what += " as pure black"; break;
        case ink::Rule::Threshold: what += " at threshold " + std::to_string(o.threshold); break;
        default: what += " with " + RuleText(o); break;
    }
    if (o.invert) what += " inverted";
    return what + "; try --threshold, --dither or --invert";
}

// Loads one picture, fits it if asked, and packs one byte array per frame. Rows of ink bits run
// from ConvertFrame through InkCounter into the packer, which fills the image. Failures leave as
// exceptions, and Execute adds the path to them.
output::ConvertedPicture Convert(const Options& o, const std::string& path, std::ostream& err) {
    std::unique_ptr<platform::InputFile> file =
        path == "-" ? platform::MemoryInputFile(platform::ReadStandardInput()) : platform::OpenInputFile(path);
    std::unique_ptr<picture::Picture> source = picture::LoadPicture(std::move(file));
    picture::Picture* picture = source.get();
    // Declared outside the block because `picture` points into it for the rest of the function.
    std::unique_ptr<picture::Picture> fitted;
    if (o.fit) {
        // The margins around a fitted picture get the same colour that transparent pixels stand
        // for, at full opacity.
        const std::uint8_t bg = o.ink.background == ink::Background::White ? 255 : 0;
        fitted = picture::FitPicture(*source, o.fit->width, o.fit->height, picture::Rgba{bg, bg, bg, 255});
        picture = fitted.get();
    }
    // The size comes from the pack options as well as the picture, since they hold the rotation;
    // the result carries this size and not the picture's own.
    const packing::Size size = packing::PackedSize(picture->Width(), picture->Height(), o.pack);
    output::ConvertedPicture c;
    // A name from --name wins, then "image" for standard input, then one made from the path.
    c.name = !o.name.empty() ? o.name : path == "-" ? "image" : output::DeriveArrayName(path);
    c.source = path == "-" ? kStandardInput : path;
    c.width = size.width;
    c.height = size.height;
    c.description = Description(o);
    c.frames = o.frames;
    const std::int32_t frames = o.frames ? picture->FrameCount() : 1;
    // Both sides are widened before multiplying: 65535 x 65535 is 4294836225, too much for 32
    // signed bits.
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
    for (std::int32_t f = 0; f < frames; ++f) {
        packing::PackedImage image(packing::PackedLength(picture->Width(), picture->Height(), o.pack));
        std::uint64_t ink = 0;
        // An empty image skips the packing but is still added below, so `data` keeps one entry per
        // frame.
        if (image.Length() != 0) {
            packing::PixelPacker packer(picture->Width(), picture->Height(), o.pack, image);
            InkCounter counter(packer);
            ink::ConvertFrame(*picture, f, o.ink, counter);
            ink = counter.ink;
        }
        // Warns when the result is a single colour: a 128 x 64 picture with 0 or 8192 ink pixels.
        // Without the test for zero pixels an empty picture would always match. The run goes on
        // either way.
        if (pixels != 0 && (ink == 0 || ink == pixels)) {
            std::string where = c.source;
            if (frames > 1) where += ", frame " + std::to_string(f);
            err << "dotwright: " << where << ": warning: " << NoInkAdvice(o.ink, ink == 0) << '\n';
        }
        c.data.push_back(std::move(image.bytes));
    }
    return c;
}

// Two pictures may lead to one name, such as a/logo.png and b/logo.png. The names compared are
// those the format declares, which is why the check waits for the converted pictures.
void CheckNames(const std::vector<output::ConvertedPicture>& pictures, output::Format format) {
    std::map<std::string, const std::string*> seen;
    for (const auto& c : pictures) {
        for (const auto& name : output::DeclaredNames(c, format)) {
            // emplace keeps an existing entry, so `at` gives the source that took the name first.
            // The pointers stay valid because `pictures` does not change here.
            auto [at, fresh] = seen.emplace(name, &c.source);
            if (!fresh)
                throw UsageError(*at->second + " and " + c.source + " both give the name '" + name +
                                 "': convert them in separate runs or rename one");
        }
    }
}

// Must run before Write, which would otherwise replace a picture with the text made from it. Paths
// match by full path or by being the same file on disk.
void CheckNotAPicture(const Options& o, const std::string& output) {
    if (output.empty() || output == "-") return;
    for (const auto& p : o.pictures)
        if (p != "-" && (platform::FullPath(p) == platform::FullPath(output) || platform::IsSameFile(p, output)))
            throw FileFailure{output, "Output file \"" + platform::FullPath(output) + "\" is the picture file itself"};
}

// Commits the header last: it is written first but held back until the text has succeeded, so a
// failed text leaves it uncommitted.
void Write(const Options& o, const std::vector<output::ConvertedPicture>& texts) {
    output::TextOptions text = o.text;
    std::unique_ptr<platform::OutputFile> header;
    if (!o.header.empty()) {
        // The text gets the bare file name: include/logo.h becomes logo.h.
        text.header = std::string(platform::FileNamePart(o.header, platform::PathDelimiters()));
        try {
            header = platform::CreateOutputFile(o.header);
            output::WriteHeader(*header, texts, text, o.header);
        } catch (const platform::Exception& e) {
            throw FileFailure{o.header, e.what()};
        }
    }
    try {
        if (o.output == "-") {
            auto out = platform::StandardOutput();
            output::WriteSource(*out, texts, text);
        } else {
            auto out = platform::CreateOutputFile(o.output);
            output::WriteSource(*out, texts, text);
            out->Commit();
        }
    } catch (const platform::Exception& e) {
        throw FileFailure{o.output == "-" ? "standard output" : o.output, e.what()};
    }
    try {
        if (header) header->Commit();
    } catch (const platform::Exception& e) {
        throw FileFailure{o.header, e.what()};
    }
}

int Execute(const std::vector<std::string>& args, std::ostream& err) {
    const Options o = ParseOptions(args);
    if (o.help) {
        auto out = platform::StandardOutput();
        const std::string help = HelpText();
        out->Write(help.data(), help.size());
        return 0;
    }
    if (o.version) {
        auto out = platform::StandardOutput();
        const std::string version = std::string("dotwright ") + kVersion + "\n";
        out->Write(version.data(), version.size());
        return 0;
    }
    // Refused before any picture is read, so no work is lost.
    if (o.text.format == output::Format::Raw && o.output == "-" && platform::IsTerminal(platform::Stream::Output))
        throw UsageError("--format raw writes bytes, not text: give -o FILE or send standard output to a file or pipe");
    CheckNotAPicture(o, o.output);
    CheckNotAPicture(o, o.header);

    std::vector<output::ConvertedPicture> pictures;
    for (const auto& path : o.pictures) {
        try {
            pictures.push_back(Convert(o, path, err));
        } catch (const platform::Exception& e) {
            throw FileFailure{path == "-" ? kStandardInput : path, e.what()};
        } catch (const std::bad_alloc&) {
            // Caught per picture so that the message can name the one that was too large.
            throw FileFailure{path == "-" ? kStandardInput : path, "Out of memory"};
        }
    }
    CheckNames(pictures, o.text.format);

    const int columns = platform::TerminalColumns(platform::Stream::Error);
    // Has to come before the first preview is printed.
    if (o.preview == Preview::Unicode) platform::ShowUtf8(platform::Stream::Error);
    for (const auto& c : pictures) {
        if (o.verbose) {
            std::size_t bytes = 0;
            for (const auto& d : c.data) bytes += d.size();
            err << "dotwright: " << c.source << ": " << c.name << ", " << c.width << " x " << c.height << " pixels";
            if (c.frames) err << ", " << c.data.size() << (c.data.size() == 1 ? " frame" : " frames");
            err << ", " << bytes << (bytes == 1 ? " byte, " : " bytes, ") << c.description << '\n';
        }
        if (o.preview != Preview::None) {
            for (std::size_t f = 0; f < c.data.size(); ++f) {
                // With --frames even a single frame gets its number, as in logo_0.
                const std::string title = c.frames ? c.name + "_" + std::to_string(f) : c.name;
                err << RenderPreview(title, c.data[f], packing::Size{c.width, c.height}, o.pack, o.preview,
                                     columns > 0 ? columns : 80);
            }
        }
    }

    Write(o, pictures);
    return 0;
}

}  // namespace

// The handlers go from special to general: std::bad_alloc is a std::exception and would be
// reported as an internal error if that clause came first.
int Run(const std::vector<std::string>& args, std::ostream& err) {
    try {
        return Execute(args, err);
    } catch (const UsageError& e) {
        err << "dotwright: " << e.what() << " (try 'dotwright --help')\n";
        return 2;
    } catch (const FileFailure& f) {
        err << "dotwright: " << f.path << ": " << f.message << '\n';
        return 1;
    } catch (const platform::Exception& e) {
        err << "dotwright: " << e.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        err << "dotwright: Out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        err << "dotwright: Internal error: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace dotwright::command
