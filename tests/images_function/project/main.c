#ifdef FIXTURE_FONTS
#include "fonts.h"

int main(void) { return tiny_glyphs[1].code == 0x42 && TINY_GLYPHS == 2 ? 0 : 1; }
#else
/* The headers the test's calls write: a C text's or a pack's, or none beside a file
 * that firmware reads (an LVGL .bin file). */
#if __has_include("first.h")
#include "first.h"
#endif
#include "second.h"

#if defined(ASSETS_COUNT)
int main(void) { return assets_index[0].size == LOGO_SIZE && gauge[0] == gauge[0] ? 0 : 1; }
#elif defined(LOGO_WIDTH)
int main(void) { return logo[0] == gauge[0] ? 0 : 1; }
#else
int main(void) { return gauge[0] == gauge[0] ? 0 : 1; }
#endif
#endif
