# Checks that cmake/DotwrightFormats.cmake, which dotwright_add_images() takes its
# formats from, is what the table of text formats says now:
#   cmake -DCAPABILITIES=dotwright_capabilities -DKEPT=cmake/DotwrightFormats.cmake -P formats_file_test.cmake
execute_process(COMMAND ${CAPABILITIES} cmake OUTPUT_VARIABLE made RESULT_VARIABLE failed)
if(NOT failed STREQUAL "0")
  message(FATAL_ERROR "${CAPABILITIES} cmake failed: ${failed}")
endif()
file(READ ${KEPT} kept)
if(NOT made STREQUAL kept)
  message(FATAL_ERROR "${KEPT} is not what the table of text formats says: write it again with\n"
                      "  ${CAPABILITIES} cmake > ${KEPT}\nThe table says:\n${made}")
endif()
