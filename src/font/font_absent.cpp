// A build without FreeType (the Windows build: Debian has no MinGW FreeType) names the
// formats and refuses every font with the way out.
#include "errors.hpp"
#include "font/font.hpp"

namespace dotwright::font {

bool FontsRead() { return false; }

std::string FontFormatNames() { return "TTF, OTF, TTC, WOFF, WOFF2, BDF or PCF"; }

Font LoadFont(const FontOptions&) {
    throw UnsupportedPicture("Fonts are not read by this build, which has no FreeType: convert them with a build that has it, "
                             "such as the Linux one");
}

}  // namespace dotwright::font
