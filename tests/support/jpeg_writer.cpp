/*
 * Compresses a sample buffer to JPEG bytes in memory through libjpeg. WriteJpeg follows the order
 * the library demands: destination and input format, defaults, changes to the defaults, start, the
 * optional EXIF marker, then scanlines from the top. The EXIF body comes from ExifWithOrientation,
 * which can also be called alone for either byte order.
 */
#include "support/jpeg_writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <stdexcept>

#include <jpeglib.h>

namespace dwtest {

// After the Exif prefix comes a TIFF header, then a directory at offset 8 with one entry: tag
// 0x0112, type 3 (16-bit), count 1. The value sits at the start of its 4-byte field, hence 0, v,
// 0, 0 or v, 0, 0, 0.
std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian) {
    const auto v = static_cast<std::uint8_t>(orientation);
    if (bigEndian)
        return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, v, 0, 0, 0, 0, 0, 0};
    return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, v, 0, 0, 0, 0, 0, 0, 0};
}

std::vector<std::uint8_t> WriteJpeg(const JpegImage& image) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.components);
    // Checked before libjpeg allocates anything, so the throw leaks nothing.
    if (image.samples.size() != rowBytes * static_cast<std::size_t>(image.height)) throw std::invalid_argument("sample count");
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);  // the test writer's input is right: libjpeg's exit on error is enough
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(image.width);
    c.image_height = static_cast<JDIMENSION>(image.height);
    c.input_components = image.components;
    // Must be set before jpeg_set_defaults, which picks the stored colour space from it.
    c.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, image.quality, TRUE);
    if (image.progressive) jpeg_simple_progression(&c);
    if (image.fullChroma)
        for (int k = 0; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // libjpeg takes extra markers only between the start and the first scanline.
    if (image.orientation != 0) {
        const std::vector<std::uint8_t> exif = ExifWithOrientation(image.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < image.height; ++y) {
        // JSAMPROW is not const, so each row is copied out of the const image.
        std::copy_n(image.samples.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(y)), rowBytes, row.begin());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // `out` and `size` are final only after jpeg_finish_compress; destroying the compressor does
    // not free the buffer.
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace dwtest
