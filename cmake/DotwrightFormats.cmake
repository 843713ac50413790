# The text formats as dotwright's table of them answers for dotwright_add_images(),
# written by the program dotwright_capabilities ("dotwright_capabilities cmake");
# a test checks that this file is what it writes.
macro(_dotwright_formats)
  # The formats the function writes, the first the default.
  set(dotwright_formats c arduino lvgl lvgl8)
  # Those with a header that declares their arrays.
  set(dotwright_header_formats c arduino)
  # Those that take LVGL_ALPHA.
  set(dotwright_lvgl_alpha_formats lvgl lvgl8)
  # Those that take BYTE_ORDER with COLOUR rgb565.
  set(dotwright_rgb565_byte_order_formats lvgl8)
endmacro()
