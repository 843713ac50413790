#include <algorithm>
#include <map>
#include <memory>

#include "font/calls.hpp"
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
std::unique_ptr<hb_set_t, SetFree> KernedGlyphs(const HarfBuzzCalls& hb, hb_face_t* face) {
    std::unique_ptr<hb_set_t, SetFree> lookups(hb.hb_set_create()), glyphs(hb.hb_set_create());
    const hb_tag_t features[] = {HB_TAG('k', 'e', 'r', 'n'), HB_TAG_NONE};
    hb.hb_ot_layout_collect_lookups(face, HB_OT_TAG_GPOS, nullptr, nullptr, features, lookups.get());
    for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; hb.hb_set_next(lookups.get(), &lookup);)
        hb.hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GPOS, lookup, nullptr, glyphs.get(), nullptr, nullptr);
    return glyphs;
}

bool Strong(hb_script_t s) { return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN; }

// Kerning only: no ligature or contextual substitution joins the pair.
const hb_feature_t kOnlyKerning[] = {{HB_TAG('k', 'e', 'r', 'n'), 1, 0, static_cast<unsigned>(-1)},
                                     {HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)},
                                     {HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)},
                                     {HB_TAG('c', 'a', 'l', 't'), 0, 0, static_cast<unsigned>(-1)}};

// A code the face has no glyph for: shaped as .notdef, which no kerning lookup names, it
// stands between the pairs of one buffer so that each pair kerns as if alone.
constexpr hb_codepoint_t kApart = 0xFFFF;

}  // namespace

std::vector<KernPair> FindKerning(FT_Face face, std::int32_t loadFlags, const std::vector<KernGlyph>& glyphs) {
    std::vector<KernPair> pairs;
    if (glyphs.size() < 2) return pairs;
    const HarfBuzzCalls& hb = HarfBuzz();
    // HarfBuzz's own reading of the face at FreeType's scale, as hb_ft_font_create sets
    // it: the kerning is what GPOS or kern adds to an advance, whatever the advances
    // are, and HarfBuzz's own advances cost nothing, where FreeType's hinted ones load
    // each glyph.
    (void)loadFlags;
    hb_face_t* hbFace = hb.hb_ft_face_create_referenced(face);
    std::unique_ptr<hb_font_t, FontFree> font(hb.hb_font_create(hbFace));
    hb.hb_face_destroy(hbFace);
    const auto scale = [&](FT_Fixed s) {
        return static_cast<int>((static_cast<std::uint64_t>(s) * face->units_per_EM + (1u << 15)) >> 16);
    };
    hb.hb_font_set_scale(font.get(), scale(face->size->metrics.x_scale), scale(face->size->metrics.y_scale));
    // Glyphs that can kern: those the kern lookups name, or every glyph of a face with
    // only the kern table (which FreeType reads).
    std::vector<KernGlyph> kerned;
    std::vector<hb_codepoint_t> ids;
    const bool gpos = hb.hb_ot_layout_has_positioning(hbFace);
    const auto named = KernedGlyphs(hb, hbFace);
    for (const KernGlyph& g : glyphs) {
        const FT_UInt id = FreeType().FT_Get_Char_Index(face, g.fontCode);
        if (id == 0) continue;
        if (gpos ? hb.hb_set_has(named.get(), id) : FT_HAS_KERNING(face)) {
            kerned.push_back(g);
            ids.push_back(id);
        }
    }
    if (kerned.size() < 2) return pairs;
    if (FreeType().FT_Get_Char_Index(face, kApart) != 0 || hb.hb_set_has(named.get(), 0)) return pairs;
    std::vector<hb_position_t> advance(kerned.size());
    for (std::size_t i = 0; i < kerned.size(); ++i) advance[i] = hb.hb_font_get_glyph_h_advance(font.get(), ids[i]);
    // A pair shaped alone takes the script of its first glyph that has one; the glyphs
    // on the right are shaped in one buffer for each script that gives.
    hb_unicode_funcs_t* unicode = hb.hb_unicode_funcs_get_default();
    std::vector<hb_script_t> script(kerned.size());
    for (std::size_t i = 0; i < kerned.size(); ++i) script[i] = hb.hb_unicode_script(unicode, kerned[i].fontCode);
    std::map<hb_script_t, std::vector<std::size_t>> byScript;
    for (std::size_t b = 0; b < kerned.size(); ++b) byScript[Strong(script[b]) ? script[b] : HB_SCRIPT_INVALID].push_back(b);
    const hb_language_t language = hb.hb_language_get_default();
    std::unique_ptr<hb_buffer_t, BufferFree> buffer(hb.hb_buffer_create());
    std::vector<hb_codepoint_t> text;
    for (std::size_t a = 0; a < kerned.size(); ++a) {
        const auto shape = [&](hb_script_t s, const std::vector<std::size_t>& rights) {
            // a b1 . a b2 . ...: each left glyph's advance grows by its pair's kerning.
            text.clear();
            for (const std::size_t b : rights) text.insert(text.end(), {kerned[a].fontCode, kerned[b].fontCode, kApart});
            hb.hb_buffer_clear_contents(buffer.get());
            hb.hb_buffer_add_codepoints(buffer.get(), text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
            hb.hb_buffer_set_script(buffer.get(), s);
            hb.hb_buffer_set_direction(buffer.get(), HB_DIRECTION_LTR);
            hb.hb_buffer_set_language(buffer.get(), language);
            hb.hb_shape(font.get(), buffer.get(), kOnlyKerning, 4);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb.hb_buffer_get_glyph_infos(buffer.get(), &count);
            const hb_glyph_position_t* at = hb.hb_buffer_get_glyph_positions(buffer.get(), &count);
            // A pair counts where it is still its two glyphs, one for each code, as
            // shaping alone would give them.
            for (unsigned j = 0; j + 1 < count; ++j) {
                const unsigned cluster = info[j].cluster;
                if (cluster % 3 != 0 || (j > 0 && info[j - 1].cluster == cluster)) continue;
                if (info[j + 1].cluster != cluster + 1 || (j + 2 < count && info[j + 2].cluster == cluster + 1)) continue;
                const std::size_t b = rights[cluster / 3];
                if (info[j].codepoint != ids[a] || info[j + 1].codepoint != ids[b]) continue;
                const hb_position_t value = at[j].x_advance - advance[a];
                if (value != 0) pairs.push_back({kerned[a].code, kerned[b].code, value});
            }
        };
        if (Strong(script[a])) {
            std::vector<std::size_t> all(kerned.size());
            for (std::size_t b = 0; b < all.size(); ++b) all[b] = b;
            shape(script[a], all);
        } else {
            for (const auto& [s, rights] : byScript) shape(s, rights);
        }
    }
    return pairs;
}

}  // namespace dotwright::font
