# The hardening distributions turn on, for programs that read untrusted files.
# dotwright_hardening carries the compile and link flags; every library and program of
# src/ links it. Release builds on Linux: stack protector, fortified C library calls,
# stack clash and control-flow protection, a position-independent executable, full
# RELRO and immediate binding. Windows programs: ASLR and DEP in the PE header.
add_library(dotwright_hardening INTERFACE)

if(WIN32)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(dotwright_hardening INTERFACE -Wl,--dynamicbase -Wl,--nxcompat)
    # A high-entropy address space exists only for 64-bit images.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      target_link_options(dotwright_hardening INTERFACE -Wl,--high-entropy-va)
    endif()
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT DOTWRIGHT_SANITIZE AND NOT DOTWRIGHT_FUZZ)
  set(release $<CONFIG:Release>)
  # The fortified calls need optimisation, so Release only; a compiler that defines
  # its own level is overridden rather than warned about. The static libraries too are
  # built -fPIE, for executables: CMake's position-independent libraries are -fPIC,
  # whose calls between global functions may be interposed and so are not inlined
  # (2 % more instructions for RLE8 bitmaps).
  set(flags -fPIE -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86|aarch64|arm64)$")
    list(APPEND flags -fstack-clash-protection)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    list(APPEND flags -fcf-protection)
  endif()
  target_compile_options(dotwright_hardening INTERFACE "$<${release}:${flags}>")
  target_link_options(dotwright_hardening INTERFACE "$<${release}:-pie;-Wl,-z,relro;-Wl,-z,now>")
endif()
