// X BitMap text, which GIMP and ImageMagick open.
#include "output/xbm_text.hpp"

#include "output/formats.hpp"
#include "output/writer.hpp"

namespace dotwright::output {

void WriteXbm(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o) {
    TextWriter t(sink, ExpectedSize(pictures), o.crlf);
    HexStyle style;
    style.perLine = 12;
    // Hex joins lines with a block of 16 bytes holding line end and indent, so a longer indent
    // here must stay within that.
    style.indent = "   ";
    style.upperCase = false;
    style.afterLast = "};";
    for (const auto& p : pictures) {
        for (std::size_t f = 0; f < FrameCount(p); ++f) {
            const std::string name = ArrayName(p, p.arrays[0], f);
            t.Line("#define " + name + "_width " + std::to_string(p.width));
            t.Line("#define " + name + "_height " + std::to_string(p.height));
            t.Line("static unsigned char " + name + "_bits[] = {");
            const auto& data = Initialiser(p.arrays[0].frames[f]);
            t.Hex(data.data(), data.size(), style);
        }
    }
    // The last, partly filled block reaches the sink only here, as the writer's destructor writes
    // nothing.
    t.Flush();
}

// Must build the same names as WriteXbm, three a frame, or a clash would go unnoticed until the
// text is compiled.
std::vector<std::string> XbmNames(const ConvertedPicture& p) {
    std::vector<std::string> names;
    for (std::size_t f = 0; f < FrameCount(p); ++f)
        for (const char* suffix : {"_width", "_height", "_bits"}) names.push_back(ArrayName(p, p.arrays[0], f) + suffix);
    return names;
}

}  // namespace dotwright::output
