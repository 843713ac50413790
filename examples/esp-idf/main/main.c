/* Draws each picture of the manifest from the arrays the build made, as dotwright
 * --preview=ascii draws it, on the console (the ESP32's serial port). */
#include <stdio.h>

#include "assets.h"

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

void app_main(void) {
    const int logo = asset_icon("logo"), wifi = asset_icon("wifi");
    Rows("logo", icons[logo], icons_widths[logo], icons_heights[logo]);
    Rows("wifi", icons[wifi], icons_widths[wifi], icons_heights[wifi]);
    Columns("battery", battery, BATTERY_WIDTH, BATTERY_HEIGHT);
}
