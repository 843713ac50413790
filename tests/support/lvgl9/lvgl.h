/* The tests' stand-in for LVGL's lvgl.h: just the two image types that dotwright's
 * -f lvgl text uses, with the field names, widths and numbers of LVGL 9.x
 * (lv_image_header_t and lv_image_dsc_t, src/draw/lv_image_dsc.h; lv_color_format_t,
 * src/misc/lv_color.h). Not LVGL itself: written for the tests from those names. */
#ifndef DOTWRIGHT_TEST_LVGL9_H
#define DOTWRIGHT_TEST_LVGL9_H

#include <stdint.h>

#define LV_IMAGE_HEADER_MAGIC 0x19

typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0x00,
    LV_COLOR_FORMAT_L8 = 0x06,
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    LV_COLOR_FORMAT_A1 = 0x0B,
    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_RGB565 = 0x12
} lv_color_format_t;

typedef struct {
    uint32_t magic : 8;
    uint32_t cf : 8;
    uint32_t flags : 16;
    uint32_t w : 16;
    uint32_t h : 16;
    uint32_t stride : 16;
    uint32_t reserved_2 : 16;
} lv_image_header_t;

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;
    const uint8_t* data;
    const void* reserved;
} lv_image_dsc_t;

#endif
