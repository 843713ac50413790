# The text formats as dotwright's tables of them answer for dotwright_add_images()
# and dotwright_add_fonts(), written by the program dotwright_capabilities
# ("dotwright_capabilities cmake"); a test checks that this file is what it writes.
macro(_dotwright_formats)
  # The formats dotwright_add_images() writes, the first the default.
  set(dotwright_formats c arduino lvgl lvgl8 lvgl-bin lvgl8-bin raw raw-header pack)
  # Those that are bytes, not lines of text.
  set(dotwright_binary_formats lvgl-bin lvgl8-bin raw raw-header pack)
  # Those with a header that declares their arrays.
  set(dotwright_header_formats c arduino pack)
  # Those that hold one picture of one frame.
  set(dotwright_one_picture_formats lvgl-bin lvgl8-bin)
  # Those that take LVGL_ALPHA, COMPRESS and PACK_ALIGN.
  set(dotwright_lvgl_alpha_formats lvgl lvgl8 lvgl-bin lvgl8-bin)
  set(dotwright_compress_formats lvgl lvgl-bin)
  set(dotwright_pack_align_formats pack)
  # Those that take BYTE_ORDER with COLOUR rgb565.
  set(dotwright_rgb565_byte_order_formats lvgl8 lvgl8-bin raw raw-header pack)
  # The font formats dotwright_add_fonts() writes, the first the default, and those
  # that take COMPRESS.
  set(dotwright_font_formats c arduino u8g2 u8x8 lvgl lvgl8)
  set(dotwright_font_compress_formats lvgl lvgl8)
endmacro()
