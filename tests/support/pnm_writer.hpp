#pragma once
// A small netpbm writer for the tests and the fuzz seeds.
#include <cstdint>
#include <string>
#include <vector>

namespace dwtest {

// A netpbm picture as its samples: `kind` is the digit after 'P' (1 to 6); w x h
// pixels from the top row, each of 3 samples for PPM and 1 otherwise (PBM: 1 is black).
struct PnmImage {
    int kind = 5;
    std::int64_t w = 0, h = 0;
    std::uint32_t maxval = 255;  // not written for PBM
    std::vector<std::uint16_t> samples;
};

// How the text of a file is laid out.
struct PnmLayout {
    // Written after the signature, the width, the height and (not PBM) the maxval.
    // The last must end in the one white space byte before a raw raster.
    std::string after[4] = {"\n", " ", "\n", "\n"};
    std::string sampleSeparator = " ";  // plain rasters: between the samples of a row
    std::string rowEnd = "\n";          // plain rasters: after every row
    bool setPaddingBits = false;        // P4: the unused bits of each row's last byte set
};

// The file for `image`; raw samples take two bytes, most significant first, when
// the maxval is above 255.
std::vector<std::uint8_t> WritePnm(const PnmImage& image, const PnmLayout& layout = {});

}  // namespace dwtest
