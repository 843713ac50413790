# Dotwright's CMake package: the two programs as Dotwright::dotwright and
# Dotwright::DotwrightCMD, and dotwright_add_images() (DotwrightImages.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/DotwrightTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/DotwrightImages.cmake)
