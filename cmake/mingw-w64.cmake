# Cross build of the Windows program with Debian's mingw-w64 (posix thread
# model, which std::thread needs), linked statically so the .exe imports
# system DLLs only.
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

# The chat client's dependencies are handed in as ready targets
# (cmake/Dependencies.cmake then skips its own search); other projects built
# with this file (GoogleTest) and the compiler checks need none of them.
if(CMAKE_PROJECT_NAME STREQUAL "chat_client")
  if(NOT TARGET Boost::headers)
    # Asio is header-only; the cross compiler sees Debian's Boost headers
    # through a directory holding just a link to them, never all of /usr/include.
    set(chat_boost_dir "${CMAKE_BINARY_DIR}/deps/boost-include")
    if(NOT EXISTS "${chat_boost_dir}/boost")
      file(MAKE_DIRECTORY "${chat_boost_dir}")
      file(CREATE_LINK /usr/include/boost "${chat_boost_dir}/boost" SYMBOLIC)
    endif()
    add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
    set_target_properties(Boost::headers PROPERTIES
      INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${chat_boost_dir}"
      INTERFACE_INCLUDE_DIRECTORIES "${chat_boost_dir}")
  endif()
  if(NOT TARGET sodium::sodium)
    set(CHAT_MINGW_SODIUM_PREFIX "${CMAKE_BINARY_DIR}/deps/libsodium"
        CACHE PATH "Prefix of the static mingw-w64 libsodium")
    if(NOT EXISTS "${CHAT_MINGW_SODIUM_PREFIX}/lib/libsodium.a")
      message(FATAL_ERROR "No static libsodium in ${CHAT_MINGW_SODIUM_PREFIX}; "
                          "run scripts/build-libsodium-mingw.sh first")
    endif()
    add_library(sodium::sodium STATIC IMPORTED GLOBAL)
    set_target_properties(sodium::sodium PROPERTIES
      IMPORTED_LOCATION "${CHAT_MINGW_SODIUM_PREFIX}/lib/libsodium.a"
      INTERFACE_INCLUDE_DIRECTORIES "${CHAT_MINGW_SODIUM_PREFIX}/include"
      INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
  endif()
endif()
