#include <algorithm>
#include <memory>

#include "font/freetype_calls.hpp"
#include "font/harfbuzz_calls.hpp"
#include "font/kerning.hpp"

namespace dotwright::font {
namespace {

struct FontFree {
    void operator()(hb_font_t* f) const { HarfBuzz().hb_font_destroy(f); }
};
struct BufferFree {
    void operator()(hb_buffer_t* b) const { HarfBuzz().hb_buffer_destroy(b); }
};
struct SetFree {
    void operator()(hb_set_t* s) const { HarfBuzz().hb_set_destroy(s); }
};

// The glyphs that the face's kerning lookups (GPOS kern) name, first or second; empty
// when it has no such lookup. Only they can kern.
std::unique_ptr<hb_set_t, SetFree> KernedGlyphs(hb_face_t* face) {
    std::unique_ptr<hb_set_t, SetFree> lookups(HarfBuzz().hb_set_create()), glyphs(HarfBuzz().hb_set_create());
    const hb_tag_t features[] = {HB_TAG('k', 'e', 'r', 'n'), HB_TAG_NONE};
    HarfBuzz().hb_ot_layout_collect_lookups(face, HB_OT_TAG_GPOS, nullptr, nullptr, features, lookups.get());
    for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; HarfBuzz().hb_set_next(lookups.get(), &lookup);)
        HarfBuzz().hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GPOS, lookup, nullptr, glyphs.get(), nullptr, nullptr);
    return glyphs;
}

}  // namespace

std::vector<KernPair> FindKerning(FT_Face face, std::int32_t loadFlags, const std::vector<KernGlyph>& glyphs) {
    std::vector<KernPair> pairs;
    if (glyphs.size() < 2) return pairs;
    std::unique_ptr<hb_font_t, FontFree> font(HarfBuzz().hb_ft_font_create_referenced(face));
    HarfBuzz().hb_ft_font_set_load_flags(font.get(), loadFlags);
    hb_face_t* hbFace = HarfBuzz().hb_font_get_face(font.get());
    // Glyphs that can kern: those the kern lookups name, or every glyph of a face with
    // only the kern table (which FreeType reads).
    std::vector<KernGlyph> kerned;
    std::vector<hb_codepoint_t> ids;
    const bool gpos = HarfBuzz().hb_ot_layout_has_positioning(hbFace);
    const auto named = KernedGlyphs(hbFace);
    for (const KernGlyph& g : glyphs) {
        const FT_UInt id = FreeType().FT_Get_Char_Index(face, g.fontCode);
        if (id == 0) continue;
        if (gpos ? HarfBuzz().hb_set_has(named.get(), id) : FT_HAS_KERNING(face)) {
            kerned.push_back(g);
            ids.push_back(id);
        }
    }
    if (kerned.size() < 2) return pairs;
    std::unique_ptr<hb_buffer_t, BufferFree> buffer(HarfBuzz().hb_buffer_create());
    const hb_feature_t onlyKerning[] = {{HB_TAG('k', 'e', 'r', 'n'), 1, 0, static_cast<unsigned>(-1)},
                                        {HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)},
                                        {HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)},
                                        {HB_TAG('c', 'a', 'l', 't'), 0, 0, static_cast<unsigned>(-1)}};
    std::vector<hb_position_t> advance(kerned.size());
    for (std::size_t i = 0; i < kerned.size(); ++i) advance[i] = HarfBuzz().hb_font_get_glyph_h_advance(font.get(), ids[i]);
    // The pair (a, b) moves b by what shaping adds to a's advance. Shaped one pair at a
    // time, so that no context but the pair's own comes into it.
    for (std::size_t a = 0; a < kerned.size(); ++a) {
        for (std::size_t b = 0; b < kerned.size(); ++b) {
            HarfBuzz().hb_buffer_clear_contents(buffer.get());
            const hb_codepoint_t text[2] = {kerned[a].fontCode, kerned[b].fontCode};
            HarfBuzz().hb_buffer_add_codepoints(buffer.get(), text, 2, 0, 2);
            HarfBuzz().hb_buffer_guess_segment_properties(buffer.get());
            HarfBuzz().hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
            HarfBuzz().hb_shape(font.get(), buffer.get(), onlyKerning, 4);
            unsigned count = 0;
            const hb_glyph_info_t* info = HarfBuzz().hb_buffer_get_glyph_infos(buffer.get(), &count);
            const hb_glyph_position_t* at = HarfBuzz().hb_buffer_get_glyph_positions(buffer.get(), &count);
            if (count != 2 || info[0].codepoint != ids[a] || info[1].codepoint != ids[b]) continue;
            const hb_position_t value = at[0].x_advance - advance[a];
            if (value != 0) pairs.push_back({kerned[a].code, kerned[b].code, value});
        }
    }
    return pairs;
}

}  // namespace dotwright::font
