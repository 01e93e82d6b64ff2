# Cross build for 64-bit Windows: the same sources as the 32-bit build, used
# where the machine cannot run 32-bit programs, so that the tests still run
# under wine64 (tools/test-windows.sh).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVO_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
