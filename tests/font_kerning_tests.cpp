// The kerning pairs the font command finds (a shaping buffer for each left glyph) are
// those of shaping every pair alone with HarfBuzz on FreeType's hinted face, as the
// libraries' kerning is defined: the same pairs and values to 1/64 pixel, across
// scripts, combining marks, sizes and hintings.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Result;
using Pairs = std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t>;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);

std::int32_t LoadFlags(const std::string& hinting) {
    if (hinting == "none") return FT_LOAD_NO_HINTING;
    if (hinting == "light") return FT_LOAD_TARGET_LIGHT;
    if (hinting == "mono") return FT_LOAD_TARGET_MONO;
    return FT_LOAD_TARGET_NORMAL;
}

// Every pair of the codes' glyphs that the kern lookups name, shaped alone: the pair
// (a, b) moves b by what shaping adds to a's advance.
Pairs PairByPair(const std::string& path, int size, const std::string& hinting, const std::vector<std::uint32_t>& codes) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    EXPECT_EQ(FT_Set_Char_Size(face, 0, size * 64, 72, 72), 0);
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, LoadFlags(hinting));
    hb_face_t* hbFace = hb_font_get_face(font);
    hb_set_t* lookups = hb_set_create();
    hb_set_t* named = hb_set_create();
    const hb_tag_t features[] = {HB_TAG('k', 'e', 'r', 'n'), HB_TAG_NONE};
    hb_ot_layout_collect_lookups(hbFace, HB_OT_TAG_GPOS, nullptr, nullptr, features, lookups);
    for (hb_codepoint_t l = HB_SET_VALUE_INVALID; hb_set_next(lookups, &l);)
        hb_ot_layout_lookup_collect_glyphs(hbFace, HB_OT_TAG_GPOS, l, nullptr, named, nullptr, nullptr);
    const bool gpos = hb_ot_layout_has_positioning(hbFace);
    std::vector<std::uint32_t> kerned;
    std::vector<hb_codepoint_t> ids;
    for (const std::uint32_t c : codes) {
        const FT_UInt id = FT_Get_Char_Index(face, c);
        if (id != 0 && (gpos ? hb_set_has(named, id) : FT_HAS_KERNING(face))) kerned.push_back(c), ids.push_back(id);
    }
    const hb_feature_t only[] = {{HB_TAG('k', 'e', 'r', 'n'), 1, 0, static_cast<unsigned>(-1)},
                                 {HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)},
                                 {HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)},
                                 {HB_TAG('c', 'a', 'l', 't'), 0, 0, static_cast<unsigned>(-1)}};
    Pairs pairs;
    hb_buffer_t* buffer = hb_buffer_create();
    for (std::size_t a = 0; a < kerned.size(); ++a)
        for (std::size_t b = 0; b < kerned.size(); ++b) {
            hb_buffer_clear_contents(buffer);
            const hb_codepoint_t text[2] = {kerned[a], kerned[b]};
            hb_buffer_add_codepoints(buffer, text, 2, 0, 2);
            hb_buffer_guess_segment_properties(buffer);
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            hb_shape(font, buffer, only, 4);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* at = hb_buffer_get_glyph_positions(buffer, &count);
            if (count != 2 || info[0].codepoint != ids[a] || info[1].codepoint != ids[b]) continue;
            const hb_position_t value = at[0].x_advance - hb_font_get_glyph_h_advance(font, ids[a]);
            if (value != 0) pairs[{kerned[a], kerned[b]}] = value;
        }
    hb_buffer_destroy(buffer);
    hb_set_destroy(named);
    hb_set_destroy(lookups);
    hb_font_destroy(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return pairs;
}

std::uint32_t Le(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)))) << (8 * i);
    return v;
}

// The pairs of the command's raw font (glyphs of 20 bytes after a header of 20, then
// the count and pairs of 12 bytes).
Pairs RawPairs(const std::string& raw) {
    const std::size_t count = Le(raw, 20 + 20 * static_cast<std::size_t>(Le(raw, 8)));
    Pairs pairs;
    for (std::size_t k = 0, at = 24 + 20 * static_cast<std::size_t>(Le(raw, 8)); k < count; ++k, at += 12)
        pairs[{Le(raw, at), Le(raw, at + 4)}] = static_cast<std::int32_t>(Le(raw, at + 8));
    return pairs;
}

class FontKerning : public dwtest::FolderTest {};

TEST_F(FontKerning, PairsAreThoseOfShapingEachPairAlone) {
    // Latin-1 and Latin Extended-A, Greek, Cyrillic, Hebrew and Arabic letters, combining
    // marks and punctuation, which take the script of the glyph beside them.
    const std::string ranges = "0x20-0x17F,0x300-0x30F,0x391-0x3C9,0x410-0x44F,0x5D0-0x5EA,0x627-0x64A,0x2010-0x2027";
    const struct {
        const char* font;
        int size;
        const char* hinting;
    } cases[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13, "normal"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 24, "none"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 9, "mono"},
        {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", 16, "light"},
    };
    for (const auto& c : cases) {
        if (!fs::exists(c.font)) GTEST_SKIP() << c.font << " is missing: install fonts-dejavu-core and fonts-liberation2";
        const Result r = dwtest::RunShell(dir_, Quote(kCommand) + " font -f raw --size " + std::to_string(c.size) + " --hinting " +
                                                    c.hinting + " " + Quote(c.font) + " -r " + ranges + " --skip-missing -o k.bin");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::uint32_t> codes;
        const std::string raw = dwtest::ReadFile(dir_ / "k.bin");
        for (std::size_t k = 0, n = Le(raw, 8); k < n; ++k) codes.push_back(Le(raw, 20 + 20 * k));
        const Pairs expected = PairByPair(c.font, c.size, c.hinting, codes);
        EXPECT_GT(expected.size(), 100u) << c.font;
        EXPECT_EQ(RawPairs(raw), expected) << c.font << " " << c.size << " " << c.hinting;
    }
}

}  // namespace
