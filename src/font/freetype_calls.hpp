#pragma once
// FreeType's functions as the font stage calls them: through a table, so that no
// program links FreeType and only a font run loads it (a picture run starts without it).
// The table comes from the system's library, opened at the first font
// (calls_opened.cpp), or from a FreeType linked into the program (calls_linked.cpp,
// the web page's).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#define DOTWRIGHT_FREETYPE_CALLS(X)                                                                            \
    X(FT_New_Library) X(FT_Add_Default_Modules) X(FT_Done_Library) X(FT_Open_Face) X(FT_Done_Face)            \
    X(FT_Select_Charmap) X(FT_Set_Charmap) X(FT_Set_Char_Size) X(FT_Select_Size) X(FT_Get_Char_Index)         \
    X(FT_Load_Glyph) X(FT_Render_Glyph) X(FT_Outline_Get_CBox) X(FT_Get_Kerning)

namespace dotwright::font {

struct FreeTypeCalls {
#define DOTWRIGHT_CALL(name) decltype(&::name) name = nullptr;
    DOTWRIGHT_FREETYPE_CALLS(DOTWRIGHT_CALL)
#undef DOTWRIGHT_CALL
};

// The table, filled on the first call. Throws FileError saying what to install where
// the library cannot be opened or lacks a function.
const FreeTypeCalls& FreeType();

}  // namespace dotwright::font
