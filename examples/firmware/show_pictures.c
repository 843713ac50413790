/* Host check of the arrays that the build converted: draws each array as text and
 * compares it, pixel by pixel, with the picture file read here by a reader of this
 * example's own. Exits 1 on any difference.
 *
 * The readers take only the example's files: wifi.png is 8-bit grey in one stored
 * (uncompressed) zlib block, battery.bmp a bottom-up 1-bit bitmap. A pixel is ink
 * when its grey level is below 128, dotwright's default threshold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "battery.h"
#include "wifi.h"

#define MAX_SIDE 64

typedef struct {
    int width, height;
    unsigned char ink[MAX_SIDE][MAX_SIDE];
} Picture;

static void die(const char *path, const char *what) {
    fprintf(stderr, "show_pictures: %s: %s\n", path, what);
    exit(1);
}

static size_t read_file(const char *path, unsigned char *bytes, size_t room) {
    FILE *f = fopen(path, "rb");
    size_t n;
    if (!f) die(path, "cannot open");
    n = fread(bytes, 1, room, f);
    fclose(f);
    return n;
}

static unsigned long be32(const unsigned char *p) {
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

static unsigned long le32(const unsigned char *p) {
    return (unsigned long)p[3] << 24 | (unsigned long)p[2] << 16 | (unsigned long)p[1] << 8 | p[0];
}

static void read_png(const char *path, Picture *pic) {
    static unsigned char file[8192];
    const size_t n = read_file(path, file, sizeof file);
    const unsigned char *ihdr = file + 8, *idat;
    size_t length, stride;
    int x, y;
    if (n < 8 + 25 + 12 || memcmp(file, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(ihdr + 4, "IHDR", 4) != 0)
        die(path, "not the example's PNG");
    pic->width = (int)be32(ihdr + 8);
    pic->height = (int)be32(ihdr + 12);
    if (ihdr[16] != 8 || ihdr[17] != 0 || ihdr[20] != 0) die(path, "not 8-bit grey without interlacing");
    if (pic->width < 1 || pic->width > MAX_SIDE || pic->height < 1 || pic->height > MAX_SIDE) die(path, "too large");
    idat = ihdr + 25;
    length = be32(idat);
    stride = (size_t)pic->width + 1;
    /* zlib header, then one final stored block: BFINAL = 1, BTYPE = 00, LEN, NLEN. */
    if (memcmp(idat + 4, "IDAT", 4) != 0 || idat[10] != 1 || length < 2 + 5 + stride * (size_t)pic->height ||
        (size_t)(idat + 8 - file) + length > n)
        die(path, "image data not in one stored block");
    for (y = 0; y < pic->height; ++y) {
        const unsigned char *row = idat + 8 + 7 + stride * (size_t)y;
        if (row[0] != 0) die(path, "a row with a filter");
        for (x = 0; x < pic->width; ++x) pic->ink[y][x] = row[1 + x] < 128;
    }
}

static void read_bmp(const char *path, Picture *pic) {
    static unsigned char file[8192];
    const size_t n = read_file(path, file, sizeof file);
    unsigned long offset, stride;
    int x, y, black[2];
    if (n < 62 || file[0] != 'B' || file[1] != 'M' || le32(file + 14) != 40) die(path, "not the example's bitmap");
    pic->width = (int)le32(file + 18);
    pic->height = (int)le32(file + 22);
    if (file[28] != 1 || le32(file + 30) != 0) die(path, "not an uncompressed 1-bit bitmap");
    if (pic->width < 1 || pic->width > MAX_SIDE || pic->height < 1 || pic->height > MAX_SIDE) die(path, "too large");
    for (x = 0; x < 2; ++x) {
        const unsigned char *c = file + 54 + 4 * x; /* blue, green, red */
        black[x] = (299 * c[2] + 587 * c[1] + 114 * c[0]) / 1000 < 128;
    }
    offset = le32(file + 10);
    stride = ((unsigned long)pic->width + 31) / 32 * 4;
    if (offset + stride * (unsigned long)pic->height > n) die(path, "pixels missing");
    for (y = 0; y < pic->height; ++y) {
        const unsigned char *row = file + offset + stride * (unsigned long)(pic->height - 1 - y);
        for (x = 0; x < pic->width; ++x) pic->ink[y][x] = (unsigned char)black[row[x / 8] >> (7 - x % 8) & 1];
    }
}

/* Bytes along rows, leftmost pixel in the most significant bit, rows padded to a byte. */
static int horizontal_pixel(const unsigned char *a, int width, int x, int y) {
    return a[x / 8 + (width + 7) / 8 * y] >> (7 - x % 8) & 1;
}

/* Bytes down columns in bands of eight rows, the top row in the least significant bit. */
static int vertical_pixel(const unsigned char *a, int width, int x, int y) {
    return a[x + y / 8 * width] >> (y % 8) & 1;
}

static int check(const char *name, const char *file, int (*pixel)(const unsigned char *, int, int, int),
                 const unsigned char *array, size_t length, size_t expected, int width, int height,
                 void (*reader)(const char *, Picture *)) {
    Picture pic;
    char path[1024];
    int x, y, wrong = 0;
    snprintf(path, sizeof path, "%s%s", PICTURES, file);
    reader(path, &pic);
    printf("%s, %d x %d, from the array:\n", name, width, height);
    if (pic.width != width || pic.height != height) {
        fprintf(stderr, "show_pictures: MISMATCH: %s is %d x %d, the array %s %d x %d\n", file, pic.width, pic.height,
                name, width, height);
        return 1;
    }
    if (length != expected) {
        fprintf(stderr, "show_pictures: MISMATCH: %s holds %lu bytes, its layout %lu\n", name, (unsigned long)length,
                (unsigned long)expected);
        return 1;
    }
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) putchar(pixel(array, width, x, y) ? '#' : '.');
        putchar('\n');
    }
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x)
            if (pixel(array, width, x, y) != pic.ink[y][x]) {
                if (wrong++ < 10)
                    fprintf(stderr, "show_pictures: MISMATCH: %s pixel %d,%d is %s in %s\n", name, x, y,
                            pic.ink[y][x] ? "ink" : "paper", file);
            }
    if (wrong) fprintf(stderr, "show_pictures: MISMATCH: %d pixels of %s differ from %s\n", wrong, name, file);
    return wrong != 0;
}

int main(void) {
    int failed = 0;
    failed |= check("wifi", "wifi.png", horizontal_pixel, wifi, sizeof wifi, (WIFI_WIDTH + 7) / 8 * WIFI_HEIGHT,
                    WIFI_WIDTH, WIFI_HEIGHT, read_png);
    failed |= check("battery", "battery.bmp", vertical_pixel, battery, sizeof battery,
                    BATTERY_WIDTH * ((BATTERY_HEIGHT + 7) / 8), BATTERY_WIDTH, BATTERY_HEIGHT, read_bmp);
    if (failed) {
        fprintf(stderr, "show_pictures: the arrays do not match the pictures\n");
        return 1;
    }
    printf("both arrays match their pictures\n");
    return 0;
}
