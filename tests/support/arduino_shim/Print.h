#pragma once
// The tests' stand-in for Arduino's Print: text goes through the virtual write.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

class Print {
public:
  virtual ~Print() = default;
  virtual size_t write(uint8_t) = 0;
  virtual size_t write(const uint8_t *buffer, size_t size) {
    size_t n = 0;
    while (size--) n += write(*buffer++);
    return n;
  }
  size_t write(const char *text) {
    return text ? write(reinterpret_cast<const uint8_t *>(text), strlen(text)) : 0;
  }
  size_t print(const char *text) { return write(text); }
};
