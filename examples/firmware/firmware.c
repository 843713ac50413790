/* The firmware side: draws both pictures into the frame buffer of a 128 x 64
 * page-addressed display (SSD1306-style: bytes down columns, eight rows a page) and
 * sends it to the controller. Compiled and linked for a Cortex-M0; nothing runs it. */
#include <stdint.h>

#include "battery.h"
#include "wifi.h"

#define DISPLAY_WIDTH 128
#define DISPLAY_PAGES 8

/* The controller's data register, as the board's memory map puts it. */
#define DISPLAY_DATA (*(volatile uint8_t *)0x40005000u)

static uint8_t frame[DISPLAY_PAGES][DISPLAY_WIDTH];

/* A picture in the vertical layout copies page by page. */
static void draw_vertical(const unsigned char *bytes, int width, int height, int left, int page) {
    for (int p = 0; p < (height + 7) / 8; ++p)
        for (int x = 0; x < width; ++x) frame[page + p][left + x] = bytes[p * width + x];
}

/* A picture in the horizontal layout is turned into pages pixel by pixel. */
static void draw_horizontal(const unsigned char *bytes, int width, int height, int left, int top) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bytes[x / 8 + (width + 7) / 8 * y] >> (7 - x % 8) & 1)
                frame[(top + y) / 8][left + x] |= (uint8_t)(1u << ((top + y) % 8));
}

int main(void) {
    draw_horizontal(wifi, WIFI_WIDTH, WIFI_HEIGHT, 4, 2);
    draw_vertical(battery, BATTERY_WIDTH, BATTERY_HEIGHT, DISPLAY_WIDTH - BATTERY_WIDTH - 4, 0);
    for (;;)
        for (int p = 0; p < DISPLAY_PAGES; ++p)
            for (int x = 0; x < DISPLAY_WIDTH; ++x) DISPLAY_DATA = frame[p][x];
}
