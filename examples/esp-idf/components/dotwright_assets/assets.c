/*
 * Finds a name by linear search; its list must follow icons[] in order.
 */
#include "assets.h"

#include <string.h>

int asset_icon(const char* name) {
    static const char* const names[ICONS_COUNT] = {"logo", "wifi"};
    int i;
    for (i = 0; i < ICONS_COUNT; ++i)
        if (strcmp(names[i], name) == 0) return i;
    return -1;
}
