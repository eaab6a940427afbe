# Cross build for 64-bit Windows: LLVM's clang and lld for the mingw-w64 target, against the
# mingw-w64 g++'s own libstdc++ (posix threads) and the mingw-w64 C runtime. lld writes the DLL's
# symbols as a PDB, the form Windows debuggers and crash loggers read.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VISORA_MINGW_PREFIX x86_64-w64-mingw32)
set(VISORA_MINGW_ROOT /usr/${VISORA_MINGW_PREFIX})

# LLVM 16: the first to leave the compiler's command line, with its build folders, out of the
# CodeView records (-gno-codeview-command-line).
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${VISORA_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${VISORA_MINGW_PREFIX})
set(CMAKE_SYSROOT ${VISORA_MINGW_ROOT})
set(CMAKE_RC_COMPILER ${VISORA_MINGW_PREFIX}-windres)
set(CMAKE_AR llvm-ar-16)
set(CMAKE_RANLIB llvm-ranlib-16)
set(CMAKE_OBJDUMP ${VISORA_MINGW_PREFIX}-objdump)
# LLVM's strip keeps a program's PE time stamp and checksum as they are; binutils' writes new ones.
set(CMAKE_STRIP llvm-strip-16)

# clang does not find the g++ of Debian's posix-threads variant by itself (its folder is named
# 12-posix): the g++ names its own folder, which holds libstdc++'s headers and libgcc.
execute_process(COMMAND ${VISORA_MINGW_PREFIX}-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(VISORA_MINGW_GCC_DIR "${libgcc}" DIRECTORY)
set(cxx_include "${VISORA_MINGW_GCC_DIR}/include/c++")
if(NOT EXISTS "${cxx_include}/${VISORA_MINGW_PREFIX}/bits/c++config.h")
  message(FATAL_ERROR "toolchain-mingw64.cmake: no libstdc++ headers in ${cxx_include}")
endif()
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem ${cxx_include} -isystem ${cxx_include}/${VISORA_MINGW_PREFIX} -isystem ${cxx_include}/backward")
# Debug information, whatever the build type, as CodeView, which lld gathers into a PDB; without
# the build's folders: the compile folder is ".", and the compiler's command line (its include
# folders) stays out.
set(codeview_flags "-g -gcodeview -gno-codeview-command-line -fdebug-compilation-dir=.")
# __FILE__ keeps the forward slashes of its project-relative path (log lines name files so).
string(APPEND codeview_flags " -fno-file-reproducible")
string(APPEND CMAKE_C_FLAGS_INIT " ${codeview_flags}")
string(APPEND CMAKE_CXX_FLAGS_INIT " ${codeview_flags}")

set(CMAKE_FIND_ROOT_PATH ${VISORA_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its C and C++ runtime inside, winpthread too: a Windows machine has no
# mingw DLLs. No link time goes into a program (its PE time stamp is 0), so that two builds of one
# commit give the same bytes; lld leaves the PE checksum 0.
# lld finds a symbol in any archive of the link, wherever it stands, so winpthread (which the
# g++ links by itself) can be named here: CMake's own list of Windows libraries replaces ours.
# CMake hands the compile flags above to each link too, where clang would warn that they do nothing.
set(link_flags "--ld-path=ld.lld-16 -static -L${VISORA_MINGW_GCC_DIR} -lpthread -Wl,--no-insert-timestamp")
string(APPEND link_flags " -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link_flags}")
