# The Windows build (cross-compiled, see cmake/mingw-w64-i686.cmake): the same
# converter sources as kelvowin.exe, a 32-bit console program that exports the
# three API functions and loads zlib1.dll and tar32.dll at run time. lz4 is
# compiled in from its source (KELVO_LZ4_SOURCE_DIR, the lib directory of
# Debian's lz4 source). The tests run under wine: tools/test-windows.sh.
enable_language(RC)
set(KELVO_LZ4_SOURCE_DIR "" CACHE PATH "lz4's lib directory (lz4.c, lz4.h)")
if(NOT EXISTS "${KELVO_LZ4_SOURCE_DIR}/lz4.c")
  message(FATAL_ERROR "KELVO_LZ4_SOURCE_DIR must name lz4's lib directory (tools/build-windows.sh sets it)")
endif()
find_path(KELVO_ZLIB_INCLUDE_DIR NAMES zlib.h REQUIRED)
find_library(KELVO_ZLIB_IMPORT_LIBRARY NAMES libz.dll.a z REQUIRED)
find_file(KELVO_ZLIB_DLL NAMES zlib1.dll PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES lib bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# printf with the C99 formats the converter uses (%llu, %zu) on every runtime.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 WIN32_LEAN_AND_MEAN NOMINMAX)
# No runtime DLLs of the compiler to ship: everything but zlib and the archiver is linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# A 32-bit program may use 4 GiB of address space on 64-bit Windows instead of
# 2. Pass 2 does not need it for SM dumps: it reads what it cuts, in pieces of
# at most 1 MiB, and never holds a dump file whole (a 4.5 GiB one converts at a
# 20 MB peak).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(-Wl,--large-address-aware)
endif()

add_library(kelvo_lz4 STATIC ${KELVO_LZ4_SOURCE_DIR}/lz4.c)
target_include_directories(kelvo_lz4 PUBLIC ${KELVO_LZ4_SOURCE_DIR})

# Every module of the converter; the platform files of this system.
file(GLOB KELVO_SOURCES CONFIGURE_DEPENDS
  src/common/*.cpp src/extlib/*.cpp src/dump/*.cpp src/config/*.cpp
  src/app/kelvo.cpp src/app/OptionManager.cpp src/app/Convert.cpp)
list(FILTER KELVO_SOURCES EXCLUDE REGEX "/(PlatformPosix|ExtLib_tar|FastInflater)\\.cpp$")
add_library(kelvo_core STATIC ${KELVO_SOURCES})
target_include_directories(kelvo_core PUBLIC include src PRIVATE ${KELVO_ZLIB_INCLUDE_DIR})
target_link_libraries(kelvo_core PUBLIC kelvo_lz4 version)

add_executable(kelvowin src/app/main.cpp)
target_link_libraries(kelvowin PRIVATE kelvo_core)
# The exported API functions stay in the program, as the import library's.
set_target_properties(kelvowin PROPERTIES ENABLE_EXPORTS ON)

add_executable(kelvo_convert tools/kelvo_convert.c)
target_link_libraries(kelvo_convert PRIVATE kelvo_core)
set_target_properties(kelvo_convert PROPERTIES LINKER_LANGUAGE CXX)

configure_file(${KELVO_ZLIB_DLL} ${CMAKE_BINARY_DIR}/zlib1.dll COPYONLY)

# The zip of the shipped 32-bit build, kelvo-<version>-win32.zip: the
# programs (stripped) with the zlib1.dll they load and a README.txt. The
# archiver tar32.dll is not ours to ship; the README says where it goes.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KELVO_ZIP_NAME kelvo-${PROJECT_VERSION}-win32)
  set(KELVO_ZIP ${CMAKE_BINARY_DIR}/${KELVO_ZIP_NAME}.zip)
  set(stage ${CMAKE_BINARY_DIR}/zip/${KELVO_ZIP_NAME})
  # CRLF, for the editors of the system it is read on.
  configure_file(packaging/README-windows.txt.in ${CMAKE_BINARY_DIR}/zip/README.txt @ONLY NEWLINE_STYLE CRLF)
  add_custom_command(OUTPUT ${KELVO_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${KELVO_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvowin> $<TARGET_FILE:kelvo_convert> ${KELVO_ZLIB_DLL}
            ${CMAKE_BINARY_DIR}/zip/README.txt ${stage}
    COMMAND ${CMAKE_STRIP} ${stage}/kelvowin.exe ${stage}/kelvo_convert.exe
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
            ${CMAKE_COMMAND} -E tar cf ${KELVO_ZIP} --format=zip ${KELVO_ZIP_NAME}
    DEPENDS kelvowin kelvo_convert ${CMAKE_BINARY_DIR}/zip/README.txt
    COMMENT "Packing ${KELVO_ZIP_NAME}.zip")
  add_custom_target(kelvo_zip ALL DEPENDS ${KELVO_ZIP})
endif()

# The archiver stand-in for the tests: tar32.dll beside the programs, and in
# stubs/ the variants the tests load by path.
function(kelvo_tar32_stub name dir)
  add_library(${name} SHARED tools/tar32stub/tar32stub.cpp ${ARGN})
  target_include_directories(${name} PRIVATE ${KELVO_ZLIB_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE ${KELVO_ZLIB_IMPORT_LIBRARY})
  target_link_options(${name} PRIVATE -Wl,--kill-at)
  set_target_properties(${name} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()
kelvo_tar32_stub(tar32 ${CMAKE_BINARY_DIR} tools/tar32stub/version_current.rc)
kelvo_tar32_stub(tar32_old ${CMAKE_BINARY_DIR}/stubs tools/tar32stub/version_old.rc)
kelvo_tar32_stub(tar32_noversion ${CMAKE_BINARY_DIR}/stubs)
kelvo_tar32_stub(tar32_noentry ${CMAKE_BINARY_DIR}/stubs tools/tar32stub/version_current.rc)
target_compile_definitions(tar32_noentry PRIVATE TAR32STUB_NO_ENTRY)

if(KELVO_TESTS)
  file(GLOB KELVO_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS tests/windows/*.cpp)
  add_executable(kelvowin_tests ${KELVO_WINDOWS_TEST_SOURCES})
  target_link_libraries(kelvowin_tests PRIVATE kelvo_core)
  add_dependencies(kelvowin_tests kelvowin tar32 tar32_old tar32_noversion tar32_noentry)
endif()
