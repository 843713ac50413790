/* The tests' stand-in for LVGL's lvgl.h: just the two image types that dotwright's
 * -f lvgl8 text uses, with the field names, widths and numbers of LVGL 8.3
 * (lv_img_header_t, lv_img_dsc_t and lv_img_cf_t, src/draw/lv_img_buf.h). Not LVGL
 * itself: written for the tests from those names. */
#ifndef DOTWRIGHT_TEST_LVGL8_H
#define DOTWRIGHT_TEST_LVGL8_H

#include <stdint.h>

enum {
    LV_IMG_CF_UNKNOWN = 0,
    LV_IMG_CF_TRUE_COLOR = 4,
    LV_IMG_CF_INDEXED_1BIT = 7,
    LV_IMG_CF_INDEXED_2BIT = 8,
    LV_IMG_CF_INDEXED_4BIT = 9,
    LV_IMG_CF_INDEXED_8BIT = 10,
    LV_IMG_CF_ALPHA_1BIT = 11
};
typedef uint8_t lv_img_cf_t;

typedef struct {
    uint32_t cf : 5;
    uint32_t always_zero : 3;
    uint32_t reserved : 2;
    uint32_t w : 11;
    uint32_t h : 11;
} lv_img_header_t;

typedef struct {
    lv_img_header_t header;
    uint32_t data_size;
    const uint8_t* data;
} lv_img_dsc_t;

#endif
