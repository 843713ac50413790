/* Draws a text with an lv_label of LVGL (9 or 8, whichever it is built against), in
 * white on black at (0, 0) of a memory display, and prints each pixel's red channel as
 * two hex digits, a row a line: the glyphs' coverage as LVGL blends it.
 *
 *   lvgl_label WIDTH HEIGHT TEXT-FILE [FONT.bin]
 *
 * The font is FONT, compiled in with its text, or the binary font, served by a memory
 * file system (M:) to lv_binfont_create (LVGL 9) or lv_font_load (LVGL 8). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lvgl/lvgl.h"

/* Lays a text out in a label on a black screen, renders it in one refresh and prints one byte a
   pixel from the display's buffer. As the text is white on black, that byte says how much of the
   pixel a glyph covers, from 00 for none to FF for all. slurp reads both the text and a binary
   font; serve keeps the font in file_data and registers drive M:, which must happen after lv_init
   and before the font loader opens its path. main returns 2 for missing arguments and 4 when there
   is no font; an unreadable file exits with 3. */
static unsigned char* file_data;
static uint32_t file_size;

typedef struct {
    uint32_t pos;
} memory_file;

static void* open_file(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    (void)drv, (void)path, (void)mode;
    memory_file* f = malloc(sizeof *f);
    f->pos = 0;
    return f;
}

static lv_fs_res_t close_file(lv_fs_drv_t* drv, void* file) {
    (void)drv;
    free(file);
    return LV_FS_RES_OK;
}

static lv_fs_res_t read_file(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br) {
    (void)drv;
    memory_file* f = file;
    /* At or past the end nothing is left, and the test keeps the unsigned subtraction from
       wrapping. */
    uint32_t n = f->pos < file_size ? file_size - f->pos : 0;
    if (n > btr) n = btr;
    memcpy(buf, file_data + f->pos, n);
    f->pos += n;
    if (br) *br = n;
    /* A read that ends early is reported as a failure, so a font file cut short shows up in the
       result and not just in the count: with 10 bytes left and 32 asked for, 10 are copied and
       LV_FS_RES_UNKNOWN is returned. */
    return n == btr ? LV_FS_RES_OK : LV_FS_RES_UNKNOWN;
}

static lv_fs_res_t seek_file(lv_fs_drv_t* drv, void* file, uint32_t pos, lv_fs_whence_t whence) {
    (void)drv;
    memory_file* f = file;
    if (whence == LV_FS_SEEK_SET) f->pos = pos;
    else if (whence == LV_FS_SEEK_CUR) f->pos += pos;
    else f->pos = file_size + pos;
    return LV_FS_RES_OK;
}

static lv_fs_res_t tell_file(lv_fs_drv_t* drv, void* file, uint32_t* pos) {
    (void)drv;
    *pos = ((memory_file*)file)->pos;
    return LV_FS_RES_OK;
}

static char* slurp(const char* path, uint32_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) exit(3);
    fseek(f, 0, SEEK_END);
    *size = (uint32_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    /* The extra byte holds the terminating zero that lets the result be used as a C string; *size
       does not count it. The buffer belongs to the caller, and here it lives until the program
       ends. */
    char* data = malloc(*size + 1);
    if (fread(data, 1, *size, f) != *size) exit(3);
    data[*size] = 0;
    fclose(f);
    return data;
}

static void serve(const char* path) {
    file_data = (unsigned char*)slurp(path, &file_size);
    /* Static because LVGL keeps the pointer to the driver after registration. */
    static lv_fs_drv_t drv;
    lv_fs_drv_init(&drv);
    drv.letter = 'M';
    drv.open_cb = open_file;
    drv.close_cb = close_file;
    drv.read_cb = read_file;
    drv.seek_cb = seek_file;
    drv.tell_cb = tell_file;
    lv_fs_drv_register(&drv);
}

#ifdef FONT
extern const lv_font_t FONT;
#endif

static void print(const unsigned char* bgra, int w, int h, int stride) {
    for (int y = 0; y < h; ++y) {
        /* Offset 2 is the red byte of a pixel stored blue, green, red, fourth byte. With white on
           black the three channels carry the same level, so one is enough. */
        for (int x = 0; x < w; ++x) printf("%02X", bgra[y * stride + 4 * x + 2]);
        printf("\n");
    }
}

#define MARGIN 4

/* Puts the text MARGIN pixels in from the left and the top, so that glyph parts reaching left of
   or above their box still land on the display. The padding is set to 0 so that no theme shifts
   the text further. */
static void label(const lv_font_t* font, const char* text, int w) {
    lv_obj_t* screen = lv_scr_act();
    lv_obj_set_style_bg_color(screen, lv_color_black(), 0);
    lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, 0);
    lv_obj_t* l = lv_label_create(screen);
    lv_obj_set_style_text_font(l, font, 0);
    lv_obj_set_style_text_color(l, lv_color_white(), 0);
    lv_obj_set_style_pad_all(l, 0, 0);
    lv_label_set_long_mode(l, LV_LABEL_LONG_CLIP);
    /* The margin is taken off both sides: a display 100 wide gives a label of 92. With a fixed
       width, lines break there and do not widen the label. */
    lv_obj_set_width(l, w - 2 * MARGIN);
    lv_label_set_text(l, text);
    lv_obj_set_pos(l, MARGIN, MARGIN);
}

#if LVGL_VERSION_MAJOR >= 9
static void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px) {
    (void)area, (void)px;
    lv_display_flush_ready(disp);
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int w = atoi(argv[1]), h = atoi(argv[2]);
    uint32_t size;
    const char* text = slurp(argv[3], &size);
    lv_init();
    lv_display_t* disp = lv_display_create(w, h);
    const uint32_t stride = lv_draw_buf_width_to_stride(w, LV_COLOR_FORMAT_XRGB8888);
    unsigned char* buf = calloc(stride * h + 64, 1);
    /* One screen-sized buffer in full mode holds the complete picture after the refresh, which is
       what print reads. */
    lv_display_set_buffers(disp, buf, NULL, stride * h, LV_DISPLAY_RENDER_MODE_FULL);
    lv_display_set_flush_cb(disp, flush);
    const lv_font_t* chosen = NULL;
    if (argc > 4) {
        serve(argv[4]);
        chosen = lv_binfont_create("M:font.bin");
    } else {
#ifdef FONT
        chosen = &FONT;
#endif
    }
    /* Reached with NULL when the loader failed, or when no font was named and none was compiled
       in. */
    if (chosen == NULL) return 4;
    label(chosen, text, w);
    lv_refr_now(NULL);
    print(buf, w, h, (int)stride);
    return 0;
}
#else
static void flush(lv_disp_drv_t* drv, const lv_area_t* area, lv_color_t* px) {
    (void)area, (void)px;
    lv_disp_flush_ready(drv);
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const int w = atoi(argv[1]), h = atoi(argv[2]);
    uint32_t size;
    const char* text = slurp(argv[3], &size);
    lv_init();
    static lv_disp_draw_buf_t draw_buf;
    lv_color_t* buf = calloc((size_t)w * h + 16, sizeof(lv_color_t));
    lv_disp_draw_buf_init(&draw_buf, buf, NULL, (uint32_t)(w * h));
    static lv_disp_drv_t driver;
    lv_disp_drv_init(&driver);
    driver.hor_res = w;
    driver.ver_res = h;
    driver.flush_cb = flush;
    driver.draw_buf = &draw_buf;
    driver.full_refresh = 1;
    lv_disp_drv_register(&driver);
    const lv_font_t* chosen = NULL;
    if (argc > 4) {
        serve(argv[4]);
        chosen = lv_font_load("M:font.bin");
    } else {
#ifdef FONT
        chosen = &FONT;
#endif
    }
    if (chosen == NULL) return 4;
    label(chosen, text, w);
    lv_refr_now(NULL);
    /* The cast takes lv_color_t as four bytes, so this needs LVGL 8 built with a colour depth of
       32; the rows then follow each other without padding, 4 * w bytes apart. */
    print((const unsigned char*)buf, w, h, 4 * w);
    return 0;
}
#endif
