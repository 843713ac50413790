#pragma once
// The tests' own stand-in for the Arduino core: just enough of it for Adafruit GFX to
// build and draw on the host. Program memory is ordinary memory here.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifndef PROGMEM
#define PROGMEM
#endif
#define pgm_read_byte(addr) (*(const uint8_t *)(addr))
#define pgm_read_word(addr) (*(const uint16_t *)(addr))
#define pgm_read_dword(addr) (*(const uint32_t *)(addr))
#ifndef pgm_read_pointer
#define pgm_read_pointer(addr) (*(void *const *)(addr))
#endif

#ifndef PI
#define PI 3.1415926535897932384626433832795
#endif
#define DEG_TO_RAD 0.017453292519943295769236907684886
#define radians(deg) ((deg) * DEG_TO_RAD)

// Strings kept in program memory: only ever pointed to.
class __FlashStringHelper;

// The little of Arduino's String that the library asks of it.
class String {
public:
  String(const char *text = "") : text_(text ? text : "") {}
  size_t length() const { return text_.size(); }
  const char *c_str() const { return text_.c_str(); }

private:
  std::string text_;
};

#include "Print.h"
