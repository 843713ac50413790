// No wider loop than the one the compiler builds for any processor.
#include "picture/png_filters.hpp"

namespace dotwright::picture::filters {

bool UnfilterWide(std::uint8_t, std::uint8_t*, const std::uint8_t*, std::size_t, std::size_t) { return false; }

}  // namespace dotwright::picture::filters
