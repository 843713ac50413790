# Cross build of the 32-bit Windows console program with MinGW-w64 (Debian's g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix-thread variant: its libstdc++ has the full threading support; both variants
# handle <filesystem> and <atomic>, and static linking keeps winpthread inside the .exe.
set(DOTWRIGHT_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${DOTWRIGHT_MINGW_PREFIX}-gcc-posix ${DOTWRIGHT_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${DOTWRIGHT_MINGW_PREFIX}-g++-posix ${DOTWRIGHT_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${DOTWRIGHT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DOTWRIGHT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib from libz-mingw-w64-dev: its static library, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Run cross-built programs (e.g. try_run) through Wine when it is there.
find_program(DOTWRIGHT_WINE wine)
if(DOTWRIGHT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DOTWRIGHT_WINE})
endif()
