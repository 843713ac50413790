/* Prints each picture of the manifest from the arrays the build made, as dotwright
 * --preview=ascii draws it: the icons along rows, most significant bit first, the
 * gauge down columns, least significant bit first. */
#include <stdio.h>

#include "gauges.h"
#include "icons.h"

static void Rows(const char* name, const unsigned char* bits, int width, int height) {
    int x, y;
    const int stride = (width + 7) / 8;
    printf("%s (%d x %d pixels):\n", name, width, height);
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) putchar(bits[y * stride + x / 8] >> (7 - x % 8) & 1 ? '#' : '.');
        putchar('\n');
    }
}

static void Columns(const char* name, const unsigned char* bits, int width, int height) {
    int x, y;
    printf("%s (%d x %d pixels):\n", name, width, height);
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) putchar(bits[(y / 8) * width + x] >> (y % 8) & 1 ? '#' : '.');
        putchar('\n');
    }
}

int main(void) {
    Rows("logo", icons[0], icons_widths[0], icons_heights[0]);
    Rows("wifi", icons[1], icons_widths[1], icons_heights[1]);
    Columns("battery", battery, BATTERY_WIDTH, BATTERY_HEIGHT);
    return ICONS_COUNT == 2 ? 0 : 1;
}
