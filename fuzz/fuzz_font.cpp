// Any bytes as a font file, through FreeType behind the run's limits, the glyphs'
// rendering and kerning, and every font format's writer. The reader's own exceptions
// are expected; anything else escaping, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "font/font.hpp"
#include "fuzz_checks.hpp"
#include "output/font_formats.hpp"

namespace {

class Discard final : public dotwright::platform::ByteSink {
public:
    void Write(const char*, std::size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dotwright;
    const std::uint8_t choice = size == 0 ? 0 : data[size - 1];
    font::FontOptions options;
    font::Source source;
    source.path = source.name = "fuzz";
    source.bytes.assign(data, data + size);
    source.codes = {{0x20, 0x7E, std::nullopt}, {0x400, 0x40F, std::nullopt}};
    options.sources.push_back(std::move(source));
    options.size.value = 6 + choice % 35;
    options.bitsPerPixel = 1 << (choice / 35 % 4);
    options.hinting = static_cast<font::Hinting>(choice / 140 % 4);
    options.skipMissing = true;
    options.kerning = choice % 2 == 0;
    try {
        const font::Font font = font::LoadFont(options);
        output::FontText text;
        text.font = &font;
        text.name = "f";
        text.sources = "fuzz";
        for (const output::FontFormat& format : output::FontFormats()) {
            if ((format.depths >> font.bitsPerPixel & 1) == 0) continue;
            // LVGL's compressed bitmaps beside its plain ones, where they can be.
            text.compress = format.compresses && font.bitsPerPixel > 1 && size % 2 == 1;
            try {
                Discard sink;
                format.write(sink, text, output::FontTextOptions{});
            } catch (const Failure&) {
            }
        }
    } catch (const Failure&) {
    }
    return 0;
}
