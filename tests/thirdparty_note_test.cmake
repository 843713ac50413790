# Checks the lines of thirdparty_note.cmake: cmake -P tests/thirdparty_note_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/thirdparty_note.cmake)
set(failed 0)
function(expect library folder file origin thirdparty cross want)
  dotwright_thirdparty_note(got "${library}" "${folder}" "${file}" "${origin}" "${thirdparty}" "${cross}")
  if(NOT got STREQUAL want)
    message(SEND_ERROR "got:  ${got}\nwant: ${want}")
  endif()
endfunction()
expect("Adafruit GFX" adafruit-gfx Adafruit_GFX.cpp "Adafruit's Adafruit-GFX-Library sources" "" FALSE
       "Adafruit GFX's tests skip: set DOTWRIGHT_THIRDPARTY (in the environment or with -D) to a folder holding adafruit-gfx, a copy of Adafruit's Adafruit-GFX-Library sources")
expect(u8g2 u8g2 csrc/u8g2.h "olikraus's u8g2 sources (its csrc folder is built)" /opt/libs FALSE
       "u8g2's tests skip: /opt/libs/u8g2/csrc/u8g2.h is not there; DOTWRIGHT_THIRDPARTY must hold u8g2, a copy of olikraus's u8g2 sources (its csrc folder is built)")
expect(u8g2 u8g2 csrc/u8g2.h "olikraus's u8g2 sources" /opt/libs TRUE
       "u8g2's tests skip in a cross build: they run on the build machine")
