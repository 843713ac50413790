#ifdef FIXTURE_FONTS
#include "fonts.h"

int main(void) { return tiny_glyphs[1].code == 0x42 && TINY_GLYPHS == 2 ? 0 : 1; }
#else
#include "first.h"
#include "second.h"

int main(void) { return logo[0] == gauge[0] ? 0 : 1; }
#endif
