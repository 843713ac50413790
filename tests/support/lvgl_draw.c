/* Draws one image with LVGL (9 or 8, whichever it is built against) on a memory
 * display as large as the image, over a background colour, and prints the display's
 * pixels as RRGGBB, a row a line.
 *
 *   lvgl_draw BACKGROUND FILE.bin   the .bin file, served by a memory file system (M:)
 *   lvgl_draw BACKGROUND            the descriptor IMAGE, compiled in with the text
 *
 * The size is the image's own, from its header. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lvgl/lvgl.h"

/* Reads the image's size from its header, makes an LVGL display of just that size on a heap
   buffer, draws the image in one refresh and prints what the buffer then holds. A file named on
   the command line is read whole into file_data, and the callbacks serve it to LVGL from there
   whatever path is opened, so load has to run before the decoder is asked for the header. Under
   either LVGL version main returns 2 for a missing argument, 4 when the decoder does not accept
   the image and 5 when the drawn width differs from the header's; a file that cannot be read exits
   with 3. */
static unsigned char* file_data;
static uint32_t file_size;

/* The state of one open: the bytes are shared, the position is not, so two opens at once do not
   disturb each other. */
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
    /* A position at or past the end gives 0 bytes; the test also keeps the unsigned subtraction
       from wrapping. In a 100-byte file at position 90, a request for 32 bytes copies 10, and the
       result is still LV_FS_RES_OK: only *br tells that the read was short. */
    uint32_t n = f->pos < file_size ? file_size - f->pos : 0;
    if (n > btr) n = btr;
    memcpy(buf, file_data + f->pos, n);
    f->pos += n;
    *br = n;
    return LV_FS_RES_OK;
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

static void load(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) exit(3);
    fseek(f, 0, SEEK_END);
    file_size = (uint32_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    file_data = malloc(file_size + 1);
    if (fread(file_data, 1, file_size, f) != file_size) exit(3);
    fclose(f);
    /* Static because LVGL keeps the pointer to a registered driver, which therefore has to outlive
       this call. */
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

#ifdef IMAGE
#if LVGL_VERSION_MAJOR >= 9
extern const lv_image_dsc_t IMAGE;
#else
extern const lv_img_dsc_t IMAGE;
#endif
#endif

static void print(const unsigned char* bgra, int w, int h, int stride) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            /* A 32-bit pixel lies in memory as blue, green, red and a fourth byte, so the indexes
               run backwards to print RRGGBB. Rows start stride bytes apart, which may be more than
               4 * w. */
            const unsigned char* p = bgra + y * stride + 4 * x;
            printf("%s%02X%02X%02X", x ? " " : "", p[2], p[1], p[0]);
        }
        printf("\n");
    }
}

#if LVGL_VERSION_MAJOR >= 9
static void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px) {
    (void)area, (void)px;
    /* There is no device to send pixels to, but LVGL has to hear that the flush is over before it
       treats the buffer as free again. */
    lv_display_flush_ready(disp);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    lv_init();
    const void* src = NULL;
    if (argc > 2) {
        load(argv[2]);
        src = "M:image.bin";
    } else {
#ifdef IMAGE
        src = &IMAGE;
#endif
    }
    lv_image_header_t header;
    if (lv_image_decoder_get_info(src, &header) != LV_RESULT_OK) return 4;
    const int w = header.w, h = header.h;
    lv_display_t* disp = lv_display_create(w, h);
    const uint32_t stride = lv_draw_buf_width_to_stride(w, LV_COLOR_FORMAT_XRGB8888);
    unsigned char* buf = calloc(stride * h + 64, 1);
    /* Full mode renders the whole screen into this one buffer, so after a refresh it holds the
       complete picture and not just the last strip drawn. */
    lv_display_set_buffers(disp, buf, NULL, stride * h, LV_DISPLAY_RENDER_MODE_FULL);
    lv_display_set_flush_cb(disp, flush);
    lv_obj_set_style_bg_color(lv_screen_active(), lv_color_hex(strtoul(argv[1], NULL, 16)), 0);
    lv_obj_t* img = lv_image_create(lv_screen_active());
    lv_image_set_src(img, src);
    lv_obj_set_pos(img, 0, 0);
    /* Renders at once, without a timer loop, so the buffer can be read as soon as this returns. */
    lv_refr_now(NULL);
    if (lv_obj_get_width(img) != w) return 5;
    print(buf, w, h, (int)stride);
    return 0;
}
#else
static void flush(lv_disp_drv_t* drv, const lv_area_t* area, lv_color_t* px) {
    (void)area, (void)px;
    lv_disp_flush_ready(drv);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    lv_init();
    const void* src = NULL;
    if (argc > 2) {
        load(argv[2]);
        src = "M:image.bin";
    } else {
#ifdef IMAGE
        src = &IMAGE;
#endif
    }
    lv_img_header_t header;
    if (lv_img_decoder_get_info(src, &header) != LV_RES_OK) return 4;
    const int w = header.w, h = header.h;
    static lv_disp_draw_buf_t draw_buf;
    lv_color_t* buf = calloc((size_t)w * h, sizeof(lv_color_t));
    lv_disp_draw_buf_init(&draw_buf, buf, NULL, (uint32_t)w * h);
    static lv_disp_drv_t drv;
    lv_disp_drv_init(&drv);
    drv.hor_res = w;
    drv.ver_res = h;
    drv.flush_cb = flush;
    drv.draw_buf = &draw_buf;
    /* Has the whole screen redrawn into the screen-sized buffer, so that buf[y * w + x] below is
       the pixel at (x, y). */
    drv.full_refresh = 1;
    lv_disp_drv_register(&drv);
    lv_obj_set_style_bg_color(lv_scr_act(), lv_color_hex(strtoul(argv[1], NULL, 16)), 0);
    lv_obj_t* img = lv_img_create(lv_scr_act());
    lv_img_set_src(img, src);
    lv_obj_set_pos(img, 0, 0);
    lv_refr_now(NULL);
    if (lv_obj_get_width(img) != w) return 5;
    /* Each colour as LVGL itself widens its depth's colour to 32 bits. */
    for (int y = 0; y < h; ++y) {
        /* The mask drops the alpha byte that lv_color_to32 puts on top, leaving six digits. */
        for (int x = 0; x < w; ++x) printf("%s%06X", x ? " " : "", (unsigned)(lv_color_to32(buf[y * w + x]) & 0xFFFFFF));
        printf("\n");
    }
    return 0;
}
#endif
