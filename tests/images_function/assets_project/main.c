#include "icons.h"
#include "gfx/gauges.h"

int main(void) { return icons[0][0] + gauge[0] + ICONS_COUNT == 0 ? 1 : 0; }
