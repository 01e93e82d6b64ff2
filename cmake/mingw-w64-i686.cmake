# Cross build for 32-bit Windows (the shipped kelvowin.exe).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KELVO_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
