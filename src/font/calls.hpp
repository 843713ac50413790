#pragma once
// FreeType's and HarfBuzz's functions as the font stage calls them: through tables, so
// that no program links either library and only a font run loads them (a picture run
// starts without them, and only a run that kerns loads HarfBuzz, and with it GLib and
// Graphite). The tables come from the system's libraries, opened at the first font that
// needs them (calls_opened.cpp).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#define DOTWRIGHT_FREETYPE_CALLS(X)                                                                            \
    X(FT_New_Library) X(FT_Add_Default_Modules) X(FT_Done_Library) X(FT_Open_Face) X(FT_Done_Face)            \
    X(FT_Select_Charmap) X(FT_Set_Charmap) X(FT_Set_Char_Size) X(FT_Select_Size) X(FT_Get_Char_Index)         \
    X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_Outline_Get_CBox) X(FT_Get_Kerning)

#define DOTWRIGHT_HARFBUZZ_CALLS(X)                                                                            \
    X(hb_ft_face_create_referenced) X(hb_face_destroy) X(hb_font_create) X(hb_font_set_scale) X(hb_font_destroy)       \
    X(hb_font_get_glyph_h_advance) X(hb_buffer_create) X(hb_buffer_destroy) X(hb_buffer_clear_contents)       \
    X(hb_buffer_add_codepoints) X(hb_buffer_set_direction) X(hb_buffer_set_script) X(hb_buffer_set_language)  \
    X(hb_buffer_guess_segment_properties) X(hb_buffer_get_glyph_infos) X(hb_buffer_get_glyph_positions)       \
    X(hb_shape) X(hb_set_create) X(hb_set_destroy) X(hb_set_has) X(hb_set_next) X(hb_set_get_population)      \
    X(hb_ot_layout_collect_lookups) X(hb_ot_layout_lookup_collect_glyphs) X(hb_ot_layout_has_positioning)     \
    X(hb_unicode_funcs_get_default) X(hb_unicode_script) X(hb_language_get_default)

namespace dotwright::font {

struct FreeTypeCalls {
#define DOTWRIGHT_CALL(name) decltype(&::name) name = nullptr;
    DOTWRIGHT_FREETYPE_CALLS(DOTWRIGHT_CALL)
#undef DOTWRIGHT_CALL
};

// The table, filled on the first call. Throws FileError saying what to install where
// the library cannot be opened or lacks a function.
const FreeTypeCalls& FreeType();

struct HarfBuzzCalls {
#define DOTWRIGHT_CALL(name) decltype(&::name) name = nullptr;
    DOTWRIGHT_HARFBUZZ_CALLS(DOTWRIGHT_CALL)
#undef DOTWRIGHT_CALL
};

// The table, filled on the first call; throws FileError as FreeType() does.
const HarfBuzzCalls& HarfBuzz();

}  // namespace dotwright::font
