# Build settings shared by every target: warnings, sanitizers, path mapping, third-party
# libraries and, in the cross build, the Wine runner that ctest uses.

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VISORA_WINDOWS ON)
else()
  set(VISORA_WINDOWS OFF)
endif()
# Platform code lives in files named *.windows.cpp or *.posix.cpp behind one small interface.
if(VISORA_WINDOWS)
  set(VISORA_PLATFORM_SUFFIX windows)
else()
  set(VISORA_PLATFORM_SUFFIX posix)
endif()

# Log lines and binaries carry project-relative paths, never the build machine's folders.
add_compile_options(
  "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/="
  "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")

if(NOT VISORA_WINDOWS)
  if(VISORA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(VISORA_SANITIZE STREQUAL "fuzzer")
    # Coverage for libFuzzer in every object; the harness itself links -fsanitize=fuzzer.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
  elseif(VISORA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
endif()

# Strict warnings for our own targets (not for third-party code).
function(visora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wcast-align -Wnull-dereference -Wformat=2)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang (the cross build, the fuzz build) knows no gnu_printf format checks (the kit's logger
    # asks for them); the native g++ builds make them.
    target_compile_options(${target} PRIVATE -Wno-ignored-attributes -Wno-format-nonliteral)
  endif()
  if(VISORA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Xbyak and SimpleIni from Debian's packages. /usr/include is not on mingw's include path, so the
# cross build sees only these two through a folder of links.
set(VISORA_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third-party-include")
file(MAKE_DIRECTORY "${VISORA_THIRD_PARTY_INCLUDE}")
if(EXISTS /usr/include/xbyak AND NOT EXISTS "${VISORA_THIRD_PARTY_INCLUDE}/xbyak")
  file(CREATE_LINK /usr/include/xbyak "${VISORA_THIRD_PARTY_INCLUDE}/xbyak" SYMBOLIC)
endif()
if(EXISTS /usr/include/SimpleIni.h AND NOT EXISTS "${VISORA_THIRD_PARTY_INCLUDE}/SimpleIni.h")
  file(CREATE_LINK /usr/include/SimpleIni.h "${VISORA_THIRD_PARTY_INCLUDE}/SimpleIni.h" SYMBOLIC)
endif()

add_library(visora_xbyak INTERFACE)
target_include_directories(visora_xbyak SYSTEM INTERFACE "${VISORA_THIRD_PARTY_INCLUDE}")

# One place for SimpleIni's defines: mixing them across files breaks the one-definition rule.
add_library(visora_simpleini INTERFACE)
target_include_directories(visora_simpleini SYSTEM INTERFACE "${VISORA_THIRD_PARTY_INCLUDE}")
target_compile_definitions(visora_simpleini INTERFACE SI_IMPLEMENTATION $<$<NOT:$<BOOL:${VISORA_WINDOWS}>>:SI_NO_CONVERSION>)

# GoogleTest from Debian's sources, built by each build.
if(VISORA_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

# The cross build runs its programs under Wine, in a prefix of its own inside the build tree.
if(VISORA_WINDOWS)
  set(VISORA_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run"
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")

  # The game's folder: SkyrimSE.exe and Data/SKSE/Plugins/visora.dll. The demo runs there; the
  # end-to-end scenarios copy it, one copy per scenario.
  set(VISORA_GAME_DIR "${CMAKE_BINARY_DIR}/game")
endif()

# The settings menu's script: for each name, Scripts/NAME.pex and its source Source/Scripts/NAME.psc,
# which tools/pexc's build rules write into the package folder (compiled against our declarations of
# SkyUI's scripts). The zip ships what is listed here, the package tests require it and visora-check
# looks for it in the game folder.
set(VISORA_MENU_SCRIPT_NAMES Visora_MCM)

# Natively, tests keep their scratch files and the plug-in's log (below the Documents folder) in
# the build tree: /tmp and ~/Documents are the machine's, and two builds' runs at once would share
# them. Under Wine both are already the build's own prefix's.
if(NOT VISORA_WINDOWS)
  set(VISORA_TEST_ENVIRONMENT "TMPDIR=${CMAKE_BINARY_DIR}/test-temp"
                              "XDG_DOCUMENTS_DIR=${CMAKE_BINARY_DIR}/test-documents")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/test-temp" "${CMAKE_BINARY_DIR}/test-documents")
endif()

# Registers a test program: one ctest entry per program; under Wine it needs the wineserver fixture.
function(visora_add_test target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  add_test(NAME ${target} COMMAND ${target})
  if(VISORA_TEST_ENVIRONMENT)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "${VISORA_TEST_ENVIRONMENT}")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(VISORA_WINDOWS)
    set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()
