#include "cli/run.hpp"

#include <array>
#include <cctype>
#include <new>

#include "cli/advice.hpp"
#include "cli/build_command.hpp"
#include "cli/font_command.hpp"
#include "cli/naming.hpp"
#include "cli/options.hpp"
#include "cli/panels.hpp"
#include "cli/preview.hpp"
#include "conversion/conversion.hpp"
#include "conversion/describe.hpp"
#include "output/formats.hpp"
#include "output/output_file.hpp"
#include "output/text.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "platform/paths.hpp"
#include "version.hpp"
#include "working_memory.hpp"

namespace dotwright::cli {
namespace {

constexpr const char* kStandardInput = "standard input";

// A failure that belongs to one file: "dotwright: PATH: TEXT".
struct FileFailure {
    std::string path, message;
};

void Put(platform::ByteSink& sink, const std::string& text) { sink.Write(text.data(), text.size()); }

// How an array of the conversion reads and shows.
Look LookOf(const conversion::Conversion& c, const output::PackedArray& array) {
    Look look;
    look.layout = array.layout;
    if (c.ink.values.kind == ink::Values::Kind::Ink) return look;
    look.ink = false;
    look.bits = array.bitsPerPixel;
    look.colours = array.colours;
    if (look.colours.empty()) look.colour = c.ink.values.colour;
    // RGB565A8's second array is its alpha, a byte a pixel.
    if (array.meaning == output::Meaning::Alpha && !array.suffix.empty()) look.colour = ink::ColourFormat::A8;
    return look;
}

// Packs the frames of one picture, each the first time also counting its ink for the
// warnings, one frame's arrays held at a time. A text of frames asks for them as it
// writes, so that memory is bounded by a frame, not by the animation: every total the
// texts and headers need beforehand (frame counts, lengths, delays, names) comes from
// the picture's header and frame walk and the plans' lengths, not from packed bytes.
class FramePacker final : public output::FrameSource {
public:
    // `path`: where the picture can be read again once let go; empty for a stream.
    FramePacker(const Options& o, std::unique_ptr<picture::Picture> picture, std::string path, std::string source,
                std::shared_ptr<FramePacker*> active)
        : o_(o),
          picture_(std::move(picture)),
          path_(std::move(path)),
          source_(std::move(source)),
          frames_(o.frames ? picture_->FrameCount() : 1),
          converter_(std::make_unique<conversion::Converter>(*picture_, o.conversion, frames_)),
          shape_(ShapeOf(*converter_)),
          active_(std::move(active)),
          warnings_(static_cast<std::size_t>(frames_)),
          packed_(static_cast<std::size_t>(frames_), false) {}

    ~FramePacker() override {
        if (*active_ == this) *active_ = nullptr;
    }
    FramePacker(const FramePacker&) = delete;
    FramePacker& operator=(const FramePacker&) = delete;

    conversion::Converter& Converter() { return *converter_; }
    std::int32_t Frames() const { return frames_; }

    const std::vector<std::uint8_t>& Frame(std::size_t array, std::size_t frame) override {
        try {
            return Pack(static_cast<std::int32_t>(frame))[array].bytes;
        } catch (const Failure& e) {
            throw FileFailure{source_, e.what()};
        } catch (const std::bad_alloc&) {
            throw FileFailure{source_, "Out of memory"};
        }
    }

    // The frame's arrays, packed unless they are the ones held.
    std::vector<packing::PackedImage>& Pack(std::int32_t f) {
        if (current_ == f) return images_;
        // Another picture's frame is let go first: a run holds one frame at a time.
        if (*active_ != this && *active_ != nullptr) (*active_)->Release();
        *active_ = this;
        current_ = -1;
        if (!converter_) Reload();
        if (images_.empty()) {
            for (const conversion::ArrayPlan& plan : converter_->Arrays()) images_.emplace_back(plan.length);
        } else {
            for (packing::PackedImage& image : images_)
                std::fill(image.bytes.begin(), image.bytes.end(), std::uint8_t{0});
        }
        const auto at = static_cast<std::size_t>(f);
        // Each frame's ink is counted the first time it is packed, for its warning.
        FrameWatch watch(*converter_, o_);
        if (packed_[at]) watch.counted = watch.outlines = false;
        converter_->Pack(f, images_, watch.Tap(), watch.Survey());
        current_ = f;
        if (!packed_[at]) {
            packed_[at] = true;
            warnings_[at] = watch.Warning(*converter_, f, FrameWhere(source_, f, frames_));
        }
        return images_;
    }

    // Lets the frame go, and the picture too (its reader's canvas, its file) where it
    // can be read again: a run of several animations holds one picture at a time.
    void Release() {
        images_.clear();
        images_.shrink_to_fit();
        current_ = -1;
        if (path_.empty()) return;
        converter_.reset();
        picture_.reset();
    }

    // Every frame's warnings, in order, packing those not packed yet; then the note on
    // a large picture.
    std::string Warnings() {
        std::string all;
        for (std::int32_t f = 0; f < frames_; ++f) {
            if (!packed_[static_cast<std::size_t>(f)]) Frame(0, static_cast<std::size_t>(f));
            all += warnings_[static_cast<std::size_t>(f)];
        }
        std::uint64_t bytes = 0;
        for (const std::int32_t length : shape_.lengths)
            bytes += static_cast<std::uint64_t>(length) * static_cast<std::uint64_t>(frames_);
        return all + LargeNote(o_, source_, bytes);
    }

private:
    // What the texts were told of the picture before any frame was packed.
    struct Shape {
        shaping::Size size;
        std::vector<std::int32_t> lengths;
        std::string description;
        bool operator==(const Shape& s) const {
            return size.width == s.size.width && size.height == s.size.height && lengths == s.lengths &&
                   description == s.description;
        }
    };
    static Shape ShapeOf(const conversion::Converter& c) {
        Shape shape{c.Size(), {}, conversion::Describe(c.Resolved())};
        for (const conversion::ArrayPlan& plan : c.Arrays()) shape.lengths.push_back(plan.length);
        return shape;
    }

    // Reads the picture again, as it was.
    void Reload() {
        picture::LoadOptions load;
        load.orient = o_.orient;
        load.frames = o_.frames;
        load.name = path_;
        picture_ = picture::LoadPicture(platform::OpenPictureInput(path_), load);
        if ((o_.frames ? picture_->FrameCount() : 1) == frames_) {
            converter_ = std::make_unique<conversion::Converter>(*picture_, o_.conversion, frames_);
            if (ShapeOf(*converter_) == shape_) return;
        }
        converter_.reset();
        picture_.reset();
        throw Failure("The file changed while it was read: convert it again");
    }

    const Options& o_;
    std::unique_ptr<picture::Picture> picture_;
    std::string path_;
    std::string source_;
    std::int32_t frames_;
    std::unique_ptr<conversion::Converter> converter_;
    Shape shape_;
    std::shared_ptr<FramePacker*> active_;  // the packer holding a frame, shared by the run's
    std::vector<std::string> warnings_;     // a frame's, once packed
    std::vector<bool> packed_;
    std::vector<packing::PackedImage> images_;
    std::int32_t current_ = -1;  // the frame in images_
};

// The converted pictures of a run, how the preview shows each of their arrays, and
// what packs the frames still to be packed.
struct Converted {
    std::vector<output::ConvertedPicture> texts;
    std::vector<std::vector<Look>> looks;
    std::vector<std::shared_ptr<FramePacker>> packers;
    std::vector<std::int32_t> reductions;  // how many times smaller each picture was decoded
    std::string warnings;  // of the pictures packed whole
    std::shared_ptr<FramePacker*> active = std::make_shared<FramePacker*>(nullptr);
};

// Converts one picture into `run`. With --frames its frames are packed as the text
// asks for them; otherwise the one frame is packed now and the picture let go, so
// that a run of many files keeps none of them open.
void Convert(const Options& o, const std::string& path, const Console& console, Converted& run) {
    // Shared with the picture, to be told how it is read last.
    std::shared_ptr<platform::InputFile> input = path == "-" ? console.openInput() : platform::OpenPictureInput(path);
    std::unique_ptr<platform::InputFile> file = platform::SharedInputFile(input);
    picture::LoadOptions load;
    load.orient = o.orient;
    load.frames = o.frames;
    load.name = path;
    std::string source = path == "-" ? kStandardInput : path;
    // A stream (standard input, a FIFO) cannot be read again and is kept.
    std::string again = file->IsStream() ? std::string() : path;
    // The animations before are let go, to be read again when their text is written.
    for (const auto& before : run.packers) before->Release();
    auto packer = std::make_shared<FramePacker>(o, picture::LoadPicture(std::move(file), load), std::move(again),
                                                source, run.active);
    conversion::Converter& converter = packer->Converter();
    const conversion::Conversion& resolved = converter.Resolved();
    const shaping::Size size = converter.Size();
    run.reductions.push_back(converter.Reduction());
    output::ConvertedPicture c;
    c.name = NameOf(o, path);
    c.source = std::move(source);
    c.width = size.width;
    c.height = size.height;
    c.description = conversion::Describe(resolved) + (o.panel.empty() ? "" : ", for " + o.panel);
    c.frames = o.frames;
    std::vector<Look> looks;
    const auto frames = static_cast<std::size_t>(packer->Frames());
    for (std::size_t k = 0; k < converter.Arrays().size(); ++k) {
        const conversion::ArrayPlan& plan = converter.Arrays()[k];
        c.arrays.push_back(conversion::TextArray(resolved, plan));
        looks.push_back(LookOf(resolved, c.arrays.back()));
        if (o.format->shown != nullptr && !looks.back().ink) looks.back().colours = o.format->shown(c.arrays.back());
        if (o.frames)
            c.arrays.back().frames =
                output::PackedFrames(packer, k, frames, static_cast<std::size_t>(plan.length));
    }
    if (o.frames) {
        for (std::size_t f = 0; f < frames; ++f) c.delays.push_back(converter.FrameDelay(static_cast<std::int32_t>(f)));
        run.packers.push_back(std::move(packer));
    } else {
        const std::int32_t count = converter.FrameCount();  // before the picture is let go
        // Packing reads the picture for the last time: a stream lets go of what it has read.
        input->LetGoOnceRead();
        std::vector<packing::PackedImage>& images = packer->Pack(0);
        for (std::size_t k = 0; k < images.size(); ++k) c.arrays[k].frames.push_back(std::move(images[k].bytes));
        packer->Release();
        run.warnings += packer->Warnings() + FramesNote(o, c.source, count);
    }
    run.warnings += FormatCaution(o, c);
    run.texts.push_back(std::move(c));
    run.looks.push_back(std::move(looks));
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

// A file whose folder is not there cannot be made: said before anything is converted,
// with what to do.
void CheckFolder(const std::string& path) {
    if (path.empty() || path == "-") return;
    std::string folder(platform::DirectoryPart(path, platform::PathDelimiters()));
    if (folder.empty() || !platform::IsMissing(folder)) return;
    folder.pop_back();
    throw FileFailure{path, "Cannot create file \"" + platform::FullPath(path) + "\": its folder \"" +
                                platform::FullPath(folder) + "\" does not exist; create it first"};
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

// Every array of every picture as --preview-png draws it, in the order of the text;
// frames still to be packed are packed as their rows are drawn.
std::unique_ptr<platform::OutputFile> PreviewPicture(const Options& o, const Converted& run) {
    if (o.previewPng.empty()) return nullptr;
    std::vector<Shown> shown;
    for (std::size_t p = 0; p < run.texts.size(); ++p) {
        const output::ConvertedPicture& c = run.texts[p];
        for (std::size_t f = 0; f < c.arrays[0].frames.size(); ++f)
            for (std::size_t k = 0; k < c.arrays.size(); ++k)
                shown.push_back(Shown{nullptr, c.width, c.height, &run.looks[p][k], &c.arrays[k].frames, f});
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

// The files written and not yet in place.
struct Written {
    std::unique_ptr<platform::OutputFile> header, out, preview;
};

// The text's options as the files asked for make them.
output::TextOptions TextOptionsOf(const Options& o) {
    output::TextOptions text = o.text;
    if (o.header.empty() && IsHeaderName(o.output)) {
        text.includable = true;
        text.guard = o.output;
    }
    // Spelled from the C file's folder, as the compiler looks for it.
    if (!o.header.empty()) text.header = platform::PathFrom(o.output == "-" ? "./-" : o.output, o.header);
    return text;
}

// A text longer than --max-output is refused before anything is written or packed.
void CheckTextSize(const Options& o, const std::vector<output::ConvertedPicture>& texts) {
    const std::string where = o.output == "-" ? "standard output" : o.output;
    try {
        // Measuring meets the refusals that writing would, and names the output as it does.
        const std::string refusal = OutputLimitRefusal(o, output::TextSize(*o.format, texts, TextOptionsOf(o)));
        if (!refusal.empty()) throw FileFailure{where, refusal};
    } catch (const Failure& e) {
        throw FileFailure{where, e.what()};
    }
}

// The header, then the text, into temporary files (or the text to standard output).
Written WriteTexts(const Options& o, const std::vector<output::ConvertedPicture>& texts, const Console& console) {
    const output::TextOptions text = TextOptionsOf(o);
    Written w;
    if (!o.header.empty()) {
        try {
            w.header = platform::CreateOutputFile(o.header);
            o.format->writeHeader(*w.header, texts, text, o.header);
        } catch (const Failure& e) {
            throw FileFailure{o.header, e.what()};
        }
    }
    try {
        if (o.output == "-") {
            o.format->write(console.out, texts, text);
        } else {
            w.out = platform::CreateOutputFile(o.output);
            o.format->write(*w.out, texts, text);
        }
    } catch (const Failure& e) {
        throw FileFailure{o.output == "-" ? "standard output" : o.output, e.what()};
    }
    return w;
}

void Commit(const Options& o, Written& w) {
    // All in place, or none where a signal comes meanwhile.
    platform::InterruptHold hold;
    try {
        if (w.out) w.out->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.output, e.what()};
    }
    try {
        if (w.header) w.header->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.header, e.what()};
    }
    try {
        if (w.preview) w.preview->Commit();
    } catch (const Failure& e) {
        throw FileFailure{o.previewPng, e.what()};
    }
}

// The -v lines and the previews.
std::string Report(const Options& o, const Converted& run, const Console& console) {
    std::string report;
    for (std::size_t p = 0; p < run.texts.size(); ++p) {
        const output::ConvertedPicture& c = run.texts[p];
        const std::size_t frames = c.arrays[0].frames.size();
        if (o.verbose) {
            std::size_t bytes = 0;
            for (const auto& a : c.arrays)
                for (std::size_t f = 0; f < frames; ++f) bytes += a.frames.Bytes(f);
            std::string line = "dotwright: " + c.source + ": " + c.name + ", " + std::to_string(c.width) + " x " +
                               std::to_string(c.height) + " pixels";
            if (run.reductions[p] != 1) line += ", decoded at 1/" + std::to_string(run.reductions[p]) + " scale";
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
                    report += RenderPreview(title, a.frames[f], c.width, c.height, run.looks[p][k], o.preview,
                                            columns, console.errTrueColour);
                }
            }
        }
    }
    return report;
}

// The warnings of every picture, each frame's found as it was packed (the frames not
// packed yet are packed now), then the -v lines and the previews.
std::string Said(const Options& o, Converted& run, const Console& console) {
    std::string said = run.warnings;
    for (const auto& packer : run.packers) said += packer->Warnings();
    return said + Report(o, run, console);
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
    if (o.panelList) {
        Put(console.out, PanelList());
        return 0;
    }
    SetWorkingMemoryLimit(o.maxMemory, "--max-memory");
    if (o.format->binary && o.output == "-" && console.outIsTerminal)
        throw UsageError("--format " + std::string(o.format->name) +
                         " writes bytes, not text: give -o FILE or send standard output to a file or pipe");
    CheckNotAPicture(o, o.output);
    CheckNotAPicture(o, o.header);
    CheckHeaderNotTheOutput(o);
    CheckNotAPicture(o, o.previewPng);
    CheckFolder(o.output);
    CheckFolder(o.header);
    CheckFolder(o.previewPng);

    Converted run;
    for (const auto& path : o.pictures) {
        try {
            Convert(o, path, console, run);
        } catch (const Failure& e) {
            throw FileFailure{path == "-" ? kStandardInput : path, e.what()};
        } catch (const std::bad_alloc&) {
            throw FileFailure{path == "-" ? kStandardInput : path, "Out of memory"};
        }
    }
    std::vector<const output::ConvertedPicture*> named;
    for (const auto& text : run.texts) named.push_back(&text);
    CheckNames(named, *o.format, o.text.table);
    CheckTextSize(o, run.texts);
    // Text sent to standard output cannot be taken back: every frame is packed once
    // first, so that a frame that fails fails before any text. Files are written to
    // temporary files and only said after, when every frame is packed.
    const bool toStandardOutput = o.output == "-";
    std::string said;
    if (toStandardOutput) said = Said(o, run, console);
    std::unique_ptr<platform::OutputFile> preview = PreviewPicture(o, run);
    Written written = WriteTexts(o, run.texts, console);
    written.preview = std::move(preview);
    // Only a run that succeeded says more than its one line.
    if (!toStandardOutput) said = Said(o, run, console);
    Commit(o, written);
    if (o.preview == Preview::Unicode && console.showUtf8) console.showUtf8();
    if (!said.empty()) Put(console.err, said);
    return 0;
}

// Text kept in memory.
class StringSink final : public platform::ByteSink {
public:
    explicit StringSink(std::string& into) : into_(into) {}
    void Write(const char* data, std::size_t n) override { into_.append(data, n); }

private:
    std::string& into_;
};

}  // namespace

MemoryText ConvertToText(const std::vector<PictureJob>& jobs, const Options& o, const Console& console) {
    try {
        Converted run;
        for (const PictureJob& job : jobs) {
            try {
                Convert(*job.options, job.path, console, run);
            } catch (const Failure& e) {
                throw FileFailure{job.path, e.what()};
            } catch (const std::bad_alloc&) {
                throw FileFailure{job.path, "Out of memory"};
            }
        }
        std::vector<const output::ConvertedPicture*> named;
        for (const auto& text : run.texts) named.push_back(&text);
        CheckNames(named, *o.format, o.text.table);
        MemoryText made;
        CheckTextSize(o, run.texts);
        const output::TextOptions text = TextOptionsOf(o);
        if (!o.header.empty()) {
            StringSink header(made.header);
            try {
                o.format->writeHeader(header, run.texts, text, o.header);
            } catch (const Failure& e) {
                throw FileFailure{o.header, e.what()};
            }
        }
        StringSink out(made.text);
        try {
            o.format->write(out, run.texts, text);
        } catch (const Failure& e) {
            throw FileFailure{o.output, e.what()};
        }
        made.said = Said(o, run, console);
        return made;
    } catch (const FileFailure& f) {
        throw PathFailure{f.path, f.message};
    }
}

int Run(const std::vector<std::string>& args, const Console& console) {
    // "font" first: fonts, beside the pictures (a picture of that name is ./font).
    if (!args.empty() && args[0] == "font") return RunFont({args.begin() + 1, args.end()}, console);
    // "build" likewise: a project's manifest.
    if (!args.empty() && args[0] == "build") return RunBuild({args.begin() + 1, args.end()}, console);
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
