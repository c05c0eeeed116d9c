# Cross-compiles the Windows build with mingw-w64: the posix thread model, so that std::thread
# and std::mutex work, and wine to run what the build made (the unit tests through ctest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVI_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVI_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The picture libraries, static, made by scripts/mingw-libs.sh: their prefix is searched like the
# mingw-w64 root. It holds no DLL import libraries, so the libraries found there link into the
# executable and no DLL of theirs has to be shipped beside it.
set(ORVI_MINGW_DEPS "" CACHE PATH "Prefix of the static libraries made by scripts/mingw-libs.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVI_MINGW_DEPS)
if(ORVI_MINGW_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORVI_MINGW_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${ORVI_MINGW_DEPS})
  set(ZLIB_USE_STATIC_LIBS ON)
  # pkg-config reads only the prefix's .pc files, never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} ${ORVI_MINGW_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

find_program(ORVI_WINE NAMES wine64 wine)
if(ORVI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVI_WINE})
endif()
