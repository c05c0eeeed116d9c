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

find_program(ORVI_WINE NAMES wine64 wine)
if(ORVI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVI_WINE})
endif()
