// LVGL's .bin image files, for a file system or flash that LVGL reads through lv_fs:
// LVGL 9's 12-byte lv_image_header_t or LVGL 8's 4-byte lv_img_header_t, then the data
// as the C map holds it (palette first), or LVGL 9's compressed payload.
#include "output/lvgl_bin.hpp"
#include "output/lvgl_text.hpp"

#include "errors.hpp"
#include "output/formats.hpp"

namespace dotwright::output {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}

void Write(platform::ByteSink& sink, const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& data) {
    sink.Write(reinterpret_cast<const char*>(head.data()), head.size());
    if (!data.empty()) sink.Write(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

void WriteLvgl9Bin(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o) {
    for (const auto& p : pictures) {
        const LvglImage image = LvglImageOf(p, true, o.lvglAlpha);
        // RGB565A8's alpha plane follows its colours.
        const bool planes = p.arrays[0].meaning == Meaning::Rgb565A8;
        std::vector<std::uint8_t> payload =
            planes ? LvglPayloadOf(image, p.arrays[0].frames[0], p.arrays[1].frames[0]) : LvglPayloadOf(image, p.arrays[0].frames[0]);
        // LVGL 9.2's .bin decoder loads these forms only when they are compressed.
        const bool mustCompress = image.cf == "LV_COLOR_FORMAT_L8" || image.cf == "LV_COLOR_FORMAT_AL88";
        if (mustCompress && o.compress == Compression::None)
            throw UnsupportedPicture("LVGL 9.2 draws " + image.cf.substr(16) + " .bin files only compressed (its .bin "
                                     "decoder loads ARGB8888, XRGB8888, RGB888, RGB565, RGB565A8 and ARGB8565 as they "
                                     "are): give --compress rle, lz4 or auto");
        LvglPayload packed;
        if (o.compress != Compression::None) {
            packed = o.measuring ? CompressionBound(o.compress, payload.size(), image.block)
                                 : CompressForLvgl(o.compress, payload, image.block);
            if (mustCompress && packed.method == Compression::None) {
                const LvglPayload rle = CompressForLvgl(Compression::Rle, payload, image.block);
                const LvglPayload lz4 = CompressForLvgl(Compression::Lz4, payload, image.block);
                packed = rle.bytes.size() <= lz4.bytes.size() ? rle : lz4;
            }
        }
        const bool compressed = packed.method != Compression::None;
        std::vector<std::uint8_t> head{0x19, image.code};
        Put16(head, compressed ? 0x0008 : 0);  // LV_IMAGE_FLAGS_COMPRESSED
        Put16(head, static_cast<std::uint32_t>(p.width));
        Put16(head, static_cast<std::uint32_t>(p.height));
        Put16(head, static_cast<std::uint32_t>(image.stride));
        Put16(head, 0);
        Write(sink, head, compressed ? packed.bytes : payload);
    }
}

void WriteLvgl8Bin(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o) {
    for (const auto& p : pictures) {
        const LvglImage image = LvglImageOf(p, false, o.lvglAlpha);
        // cf in bits 0 to 4, w in bits 10 to 20, h in bits 21 to 31, little-endian.
        const std::uint32_t word = image.code | static_cast<std::uint32_t>(p.width) << 10 |
                                   static_cast<std::uint32_t>(p.height) << 21;
        std::vector<std::uint8_t> head;
        Put16(head, word & 0xFFFF);
        Put16(head, word >> 16);
        Write(sink, head, LvglPayloadOf(image, p.arrays[0].frames[0]));
    }
}

}  // namespace dotwright::output
