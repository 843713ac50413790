# zlib for the web page's PNG reader, built from Debian's sources (web/fetch-zlib.sh
# fetches them), as Emscripten's own zlib is a download. Only inflate, deflate and the
# checksums: the page reads PNG files and opens none of zlib's gzip files.
set(DOTWRIGHT_ZLIB_SOURCES "$ENV{DOTWRIGHT_ZLIB_SOURCES}" CACHE PATH "zlib's unpacked sources (web/fetch-zlib.sh DIR)")
if(NOT EXISTS "${DOTWRIGHT_ZLIB_SOURCES}/zlib.h" OR NOT EXISTS "${DOTWRIGHT_ZLIB_SOURCES}/inflate.c")
  message(FATAL_ERROR "The web page reads PNG with zlib built from its sources, not found at "
                      "'${DOTWRIGHT_ZLIB_SOURCES}': run web/fetch-zlib.sh DIR (Debian's, through apt-get source) "
                      "and configure with -DDOTWRIGHT_ZLIB_SOURCES=DIR")
endif()
enable_language(C)
set(dotwright_zlib_files adler32.c crc32.c deflate.c inffast.c inflate.c inftrees.c trees.c zutil.c)
list(TRANSFORM dotwright_zlib_files PREPEND ${DOTWRIGHT_ZLIB_SOURCES}/)
add_library(dotwright_zlib STATIC ${dotwright_zlib_files})
target_include_directories(dotwright_zlib SYSTEM PUBLIC ${DOTWRIGHT_ZLIB_SOURCES})
# zlib's own code, as its authors build it: not held to this project's warnings.
target_compile_options(dotwright_zlib PRIVATE -Os -w)
target_compile_definitions(dotwright_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
add_library(ZLIB::ZLIB ALIAS dotwright_zlib)
