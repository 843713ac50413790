// The web page's converter: the pictures the page holds, converted by dotwright's own
// options, rules and stages, so that the page's text is the command's.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/advice.hpp"
#include "cli/naming.hpp"
#include "cli/options.hpp"
#include "cli/panels.hpp"
#include "conversion/conversion.hpp"
#include "conversion/describe.hpp"
#include "errors.hpp"
#include "output/formats.hpp"
#include "output/text.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace dotwright::web {
namespace {

using emscripten::val;

// A picture the browser decoded: rows of red, green, blue and alpha, as stored.
class DecodedPicture final : public picture::Picture {
public:
    DecodedPicture(std::string format, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgba)
        : format_(std::move(format)), width_(width), height_(height), rgba_(rgba) {}
    const char* FormatName() const override { return format_.c_str(); }
    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    void ReadFrame(std::int32_t, picture::RowSink& sink) override {
        const std::size_t stride = static_cast<std::size_t>(width_) * 4;
        for (std::int32_t y = 0; y < height_; ++y)
            for (std::int32_t x = 0; x < width_; x += picture::kPiecePixels) {
                const std::int32_t count = std::min(picture::kPiecePixels, width_ - x);
                sink.PutPixels(y, x, count, picture::PixelFormat::Rgba8,
                               rgba_.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4);
            }
    }

private:
    std::string format_;
    std::int32_t width_, height_;
    const std::vector<std::uint8_t>& rgba_;
};

// A picture the page was given: a file for the converter's readers, or the pixels
// the browser decoded (`format` names what it decoded).
struct Source {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string format;  // empty: a file
    std::int32_t width = 0, height = 0;
};

std::vector<Source>& Sources() {
    static std::vector<Source> sources;
    return sources;
}

std::vector<std::uint8_t> Take(std::uintptr_t data, std::size_t size) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

void Clear() { Sources().clear(); }

void AddFile(std::uintptr_t data, std::size_t size, const std::string& name) {
    Sources().push_back(Source{name, Take(data, size), std::string(), 0, 0});
}

// `data` holds `size` bytes, which must be width x height pixels of 4 bytes: false,
// and nothing held, when they are not (checked before multiplying: size_t is 32 bits).
bool AddPixels(std::uintptr_t data, std::size_t size, std::int32_t width, std::int32_t height, const std::string& name,
               const std::string& format) {
    if (width <= 0 || height <= 0) return false;
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (w > size / 4 / h || w * h * 4 != size) return false;
    Sources().push_back(Source{name, Take(data, size), format, width, height});
    return true;
}

class StringSink final : public platform::ByteSink {
public:
    void Write(const char* data, std::size_t n) override { text.append(data, n); }
    std::string text;
};

// The page's words as the command line gives them: an option's long or short
// spelling, then its value unless it is a flag.
cli::OptionWords ReadWords(const std::vector<std::string>& words) {
    cli::OptionWords w;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const cli::OptionWord* found = nullptr;
        for (const cli::OptionWord& row : cli::OptionWordTable()) {
            const std::string names = row.names;
            std::size_t start = 0;
            for (;;) {
                const std::size_t comma = names.find(',', start);
                if (names.compare(start, comma == std::string::npos ? std::string::npos : comma - start, words[i]) == 0)
                    found = &row;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        if (found == nullptr) throw cli::UsageError("unknown option '" + words[i] + "'");
        if (found->flag != nullptr) {
            w.*found->flag = true;
        } else {
            if (i + 1 == words.size()) throw cli::UsageError(words[i] + " needs a value");
            w.*found->text = words[++i];
        }
    }
    return w;
}

// The same test as the command's: a text written to a header's name is includable.
bool IsHeaderName(const std::string& path) {
    std::string extension(platform::ExtensionOf(path, platform::PathDelimiters()));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path != "-" && (extension == "h" || extension == "hpp" || extension == "hh" || extension == "hxx");
}

val Bytes(const std::uint8_t* data, std::size_t size) {
    return val(emscripten::typed_memory_view(size, data)).call<val>("slice");
}

const char* MeaningName(output::Meaning m) {
    switch (m) {
        case output::Meaning::Ink: return "ink";
        case output::Meaning::InkLevels: return "levels";
        case output::Meaning::Brightness: return "brightness";
        case output::Meaning::Indexes: return "indexes";
        case output::Meaning::Rgb565: return "rgb565";
        case output::Meaning::Bgr565: return "bgr565";
        case output::Meaning::Rgb332: return "rgb332";
        case output::Meaning::Rgb888: return "rgb888";
        case output::Meaning::Mask: return "mask";
        case output::Meaning::Plane: return "plane";
        case output::Meaning::Rgb565Swapped: return "rgb565-swapped";
        case output::Meaning::Rgb666: return "rgb666";
        case output::Meaning::Argb8888: return "argb8888";
        case output::Meaning::Argb8888Premultiplied: return "argb8888-premultiplied";
        case output::Meaning::Argb8565: return "argb8565";
        case output::Meaning::Argb1555: return "argb1555";
        case output::Meaning::Argb4444: return "argb4444";
        case output::Meaning::Al88: return "al88";
        case output::Meaning::Alpha: return "alpha";
        case output::Meaning::Rgb444: return "rgb444";
        case output::Meaning::Rgb565A8: return "rgb565a8";
    }
    return "";
}

// The step of the preview of a picture of `width` x `height` within `side` pixels a side:
// 1, or k for a preview of 1 : k.
std::int32_t PreviewStep(std::int32_t width, std::int32_t height, std::int32_t side) {
    const std::int32_t larger = std::max(width, height);
    return side > 0 && larger > side ? (larger + side - 1) / side : 1;
}

// The arrays of one frame as one value a preview pixel: at a step of 1, each pixel's
// value; at a step of k, for ink, how many of the k x k pixels are ink, and for values,
// the first pixel's. What the page holds grows with the preview, not the picture.
val Arrays(const output::ConvertedPicture& c, const output::TextFormat& format, std::size_t frame, std::int32_t step) {
    val arrays = val::array();
    const std::int32_t columns = (c.width + step - 1) / step, rows = (c.height + step - 1) / step;
    for (const output::PackedArray& a : c.arrays) {
        const std::vector<std::uint8_t>& bytes = a.frames[std::min(frame, a.frames.size() - 1)];
        const bool ink = a.meaning == output::Meaning::Ink;
        std::vector<std::uint32_t> values(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
        for (std::int32_t y = 0; y < c.height; ++y)
            for (std::int32_t x = 0; x < c.width; ++x) {
                std::uint32_t& v = values[static_cast<std::size_t>(y / step) * static_cast<std::size_t>(columns) +
                                          static_cast<std::size_t>(x / step)];
                if (ink)
                    v += packing::PackedBit(bytes, c.width, a.layout, x, y) ? 1u : 0u;
                else if (x % step == 0 && y % step == 0)
                    v = packing::PackedValue(bytes, c.width, a.bitsPerPixel, a.layout, a.layout.bigEndian, x, y);
            }
        std::vector<std::uint8_t> colours;
        // What the format's library shows, as the command's preview draws it.
        const std::vector<picture::Rgba> shown =
            format.shown != nullptr && a.meaning != output::Meaning::Ink ? format.shown(a) : a.colours;
        for (const picture::Rgba& k : shown) colours.insert(colours.end(), {k.r, k.g, k.b, k.a});
        val array = val::object();
        array.set("suffix", a.suffix);
        array.set("bits", a.bitsPerPixel);
        array.set("meaning", std::string(MeaningName(a.meaning)));
        array.set("colours", Bytes(colours.data(), colours.size()));
        array.set("step", step);
        array.set("values", val(emscripten::typed_memory_view(values.size(), values.data())).call<val>("slice"));
        std::size_t length = 0;
        for (std::size_t f = 0; f < a.frames.size(); ++f) length += a.frames.Bytes(f);
        array.set("bytes", static_cast<double>(length));
        arrays.call<void>("push", array);
    }
    return arrays;
}

// The pictures of the last conversion, whose other frames the preview asks for.
std::vector<output::ConvertedPicture>& Converted() {
    static std::vector<output::ConvertedPicture> converted;
    return converted;
}

// The format of the last conversion.
const output::TextFormat*& ConvertedFormat() {
    static const output::TextFormat* format = &output::TextFormats()[0];
    return format;
}

// The arrays of frame `frame` of picture `index` of the last conversion, for a preview
// within `side` pixels a side.
val FrameArrays(std::size_t index, std::size_t frame, std::int32_t side) {
    if (index >= Converted().size()) return val::array();
    const output::ConvertedPicture& c = Converted()[index];
    return Arrays(c, *ConvertedFormat(), frame, PreviewStep(c.width, c.height, side));
}

// A failure as the command prints it, less "dotwright: ".
val Refusal(const std::string& message) {
    val result = val::object();
    result.set("ok", false);
    result.set("message", message);
    return result;
}

// Converts every picture held with the options `words` (the command line's, less the
// pictures): { ok, text (bytes), pictures: [{ name, width, height, frames, arrays }],
// warnings } or { ok: false, message }; the arrays for a preview within `side` pixels.
val Convert(const val& wordList, std::int32_t side) {
    const std::vector<std::string> words = emscripten::vecFromJSArray<std::string>(wordList);
    cli::Options o;
    try {
        cli::OptionWords w = ReadWords(words);
        for (const Source& s : Sources()) w.pictures.push_back(s.name);
        o = cli::ResolveOptions(std::move(w));
    } catch (const Failure& e) {
        return Refusal(std::string(e.what()) + " (try 'dotwright --help')");
    }
    Converted().clear();
    std::vector<output::ConvertedPicture> texts;
    std::vector<int> thresholds;
    std::string said;  // the command's warnings and notes, a line each
    for (const Source& s : Sources()) {
        try {
            picture::LoadOptions load;
            load.orient = o.orient;
            load.name = s.name;
            load.frames = o.frames;
            std::unique_ptr<picture::Picture> picture =
                s.format.empty() ? picture::LoadPicture(platform::MemoryInputFile(s.bytes), load)
                                 : std::make_unique<DecodedPicture>(s.format, s.width, s.height, s.bytes);
            const std::int32_t frames = o.frames ? picture->FrameCount() : 1;
            conversion::Converter converter(*picture, o.conversion, frames);
            const conversion::Conversion& resolved = converter.Resolved();
            output::ConvertedPicture c;
            c.name = cli::NameOf(o, s.name);
            c.source = s.name;
            c.width = converter.Size().width;
            c.height = converter.Size().height;
            c.description = conversion::Describe(resolved) + (o.panel.empty() ? "" : ", for " + o.panel);
            c.frames = o.frames;
            for (const conversion::ArrayPlan& plan : converter.Arrays())
                c.arrays.push_back(conversion::TextArray(resolved, plan));
            said += cli::PackFrames(converter, o, c, frames);
            // The threshold Otsu's method chose, which the page shows beside its slider.
            thresholds.push_back(resolved.ink.threshold);
            texts.push_back(std::move(c));
        } catch (const Failure& e) {
            return Refusal(s.name + ": " + e.what());
        } catch (const std::bad_alloc&) {
            return Refusal(s.name + ": Out of memory");
        }
    }
    output::TextOptions text = o.text;
    if (o.header.empty() && IsHeaderName(o.output)) {
        text.includable = true;
        text.guard = o.output;
    }
    StringSink sink;
    try {
        std::vector<const output::ConvertedPicture*> named;
        for (const auto& c : texts) named.push_back(&c);
        cli::CheckNames(named, *o.format, o.text.table);
        // The command's limit on the text, before it is made.
        if (const std::string refusal = cli::OutputLimitRefusal(o, output::TextSize(*o.format, texts, text));
            !refusal.empty())
            return Refusal((o.output == "-" ? std::string("standard output") : o.output) + ": " + refusal);
        o.format->write(sink, texts, text);
    } catch (const cli::UsageError& e) {
        return Refusal(std::string(e.what()) + " (try 'dotwright --help')");
    } catch (const Failure& e) {
        return Refusal(e.what());
    } catch (const std::bad_alloc&) {
        return Refusal("Out of memory: the page cannot hold this text; the command writes it");
    }

    val result = val::object();
    result.set("ok", true);
    result.set("text", Bytes(reinterpret_cast<const std::uint8_t*>(sink.text.data()), sink.text.size()));
    result.set("binary", o.format->binary);
    val pictures = val::array();
    val warnings = val::array();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const output::ConvertedPicture& c = texts[i];
        val p = val::object();
        p.set("name", c.name);
        p.set("source", c.source);
        p.set("width", c.width);
        p.set("height", c.height);
        p.set("threshold", thresholds[i]);
        p.set("frames", static_cast<int>(c.arrays[0].frames.size()));
        val delays = val::array();
        for (const std::int32_t d : c.delays) delays.call<void>("push", d);
        p.set("delays", delays);
        p.set("arrays", Arrays(c, *o.format, 0, PreviewStep(c.width, c.height, side)));
        pictures.call<void>("push", p);
    }
    // Each line less "dotwright: ", as the page's failures are.
    for (std::size_t start = 0; start < said.size();) {
        const std::size_t end = said.find('\n', start);
        const std::string line = said.substr(start, end - start);
        warnings.call<void>("push", line.substr(line.find(' ') + 1));
        start = end + 1;
    }
    result.set("pictures", pictures);
    result.set("warnings", warnings);
    Converted() = std::move(texts);
    ConvertedFormat() = o.format;
    return result;
}

// The command's refusal of the options `words` for pictures named `names` (the rules
// alone, no picture read); empty when it takes them. The page greys out a setting that
// the others make the command refuse.
std::string Refused(const val& wordList, const val& nameList) {
    try {
        cli::OptionWords w = ReadWords(emscripten::vecFromJSArray<std::string>(wordList));
        w.pictures = emscripten::vecFromJSArray<std::string>(nameList);
        cli::ResolveOptions(std::move(w));
    } catch (const Failure& e) {
        return std::string(e.what()) + " (try 'dotwright --help')";
    }
    return std::string();
}

// The displays of --preview-colours: [{ name, lit: [r, g, b], paper: [r, g, b] }], for the
// tests to hold the page's list to.
val Displays() {
    val list = val::array();
    for (const cli::DisplayColours& d : cli::PreviewDisplays()) {
        val row = val::object();
        row.set("name", std::string(d.name));
        val lit = val::array(), paper = val::array();
        for (const std::uint8_t c : {d.lit.r, d.lit.g, d.lit.b}) lit.call<void>("push", c);
        for (const std::uint8_t c : {d.paper.r, d.paper.g, d.paper.b}) paper.call<void>("push", c);
        row.set("lit", lit);
        row.set("paper", paper);
        list.call<void>("push", row);
    }
    return list;
}

// The names of --panel, for the tests to hold the page's list to.
val PanelNames() {
    val list = val::array();
    for (const cli::Panel& p : cli::Panels()) list.call<void>("push", std::string(p.name));
    return list;
}

}  // namespace
}  // namespace dotwright::web

EMSCRIPTEN_BINDINGS(dotwright) {
    emscripten::function("clear", &dotwright::web::Clear);
    emscripten::function("addFile", &dotwright::web::AddFile);
    emscripten::function("addPixels", &dotwright::web::AddPixels);
    emscripten::function("convert", &dotwright::web::Convert);
    emscripten::function("displays", &dotwright::web::Displays);
    emscripten::function("panels", &dotwright::web::PanelNames);
    emscripten::function("refused", &dotwright::web::Refused);
    emscripten::function("frameArrays", &dotwright::web::FrameArrays);
}
