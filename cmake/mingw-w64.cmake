# Cross build of the Windows program with Debian's mingw-w64 (posix thread
# model, which std::thread needs), linked statically so the .exe imports
# system DLLs only. The project's dependencies are set up in
# cmake/Dependencies.cmake.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DCHAT_MINGW_SODIUM_PREFIX=<prefix of a static mingw libsodium>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CHAT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CHAT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CHAT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CHAT_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CHAT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests of the cross build run under Wine, in a prefix of the build tree.
find_program(CHAT_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(CHAT_WINE)
  set(CHAT_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEDEBUG=-all WINEPREFIX=${CHAT_WINEPREFIX} ${CHAT_WINE})
endif()
