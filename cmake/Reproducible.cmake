# The same commit builds the same bytes wherever and whenever it is built: no build
# folder or time in the programs, one date for the man page and the packages.

# __FILE__ and debug information name the tree's files relative to it, not where it was
# cloned or built. (A build folder inside the tree is matched first: GCC and clang take
# the last map that fits.)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()
# The PE linker stamps each program with the time of the link; Windows' loader does
# not read it.
if(WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The date of the sources: SOURCE_DATE_EPOCH when set, else the time of the commit
# checked out, else the date of the newest entry of packaging/changelog (a tree without
# its history).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DOTWRIGHT_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE DOTWRIGHT_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(NOT git_status EQUAL 0)
      unset(DOTWRIGHT_SOURCE_DATE_EPOCH)
    endif()
  endif()
  if(NOT DOTWRIGHT_SOURCE_DATE_EPOCH)
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  (.*)$" "\\1" date "${trailer}")
    execute_process(COMMAND date -d "${date}" +%s OUTPUT_VARIABLE DOTWRIGHT_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT DOTWRIGHT_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No date for the sources (from git or packaging/changelog): set SOURCE_DATE_EPOCH to the seconds since 1970 of the commit")
endif()
