# The native Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake): the
# viewer core and the portable pieces as on Linux, the Win32 adapters instead of Qt and POSIX.
# The executable is static and imports Windows' own DLLs only.
enable_language(RC)
set(orvi_src "${PROJECT_SOURCE_DIR}/src")

add_library(orvi_win32_core STATIC
  ${orvi_src}/base/StringOps.cpp
  ${orvi_src}/base/TextCodec.cpp
  ${orvi_src}/viewer/ConfigUnit.cpp
  ${orvi_src}/viewer/MainUnit.cpp
  ${orvi_src}/viewer/Mouse.cpp
  ${orvi_src}/viewer/Paint.cpp
  ${orvi_src}/viewer/ViewGeometry.cpp
  ${orvi_src}/platform/FolderName.cpp
  ${orvi_src}/platform/FolderOrder.cpp
  ${orvi_src}/platform/IniFile.cpp
  ${orvi_src}/platform/IniSettings.cpp
  ${orvi_src}/platform/ShellLink.cpp
)
target_include_directories(orvi_win32_core PUBLIC "${orvi_src}")

set(orvi_win32_sources BgraImage ComScope ErrorBox FileApiName OrientedRows ShellLinkResolver
  JpegExif SystemError WicDecoder WicFormats WideText Win32Canvas Win32FileSystem Win32Pictures
  Win32SettingsStore Win32Window)
list(TRANSFORM orvi_win32_sources PREPEND "${orvi_src}/platform/win32/")
list(TRANSFORM orvi_win32_sources APPEND ".cpp")
add_library(orvi_win32 STATIC ${orvi_win32_sources})
# UNICODE: every Windows call taking text is its wide form.
target_compile_definitions(orvi_win32 PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_link_libraries(orvi_win32 PUBLIC orvi_win32_core windowscodecs ole32 uuid shell32 gdi32
  user32)

set(orvi_static_options -static -static-libgcc -static-libstdc++)
add_executable(orvi WIN32 "${orvi_src}/app/win32/WinMain.cpp" "${orvi_src}/app/win32/orvi.rc")
target_link_libraries(orvi PRIVATE orvi_win32)
target_link_options(orvi PRIVATE ${orvi_static_options} -municode -mwindows $<$<CONFIG:Release>:-s>)

if(ORVI_TESTS)
  enable_testing()
  add_subdirectory(tests/win32)
endif()
