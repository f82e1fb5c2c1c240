# Boost.Asio is used from its headers alone. libsodium is found through
# pkg-config on Linux; the Windows cross build takes a static mingw-w64 build
# of it (scripts/build-libsodium-mingw.sh) from CHAT_MINGW_SODIUM_PREFIX.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The cross compiler sees Debian's Boost headers through a directory holding
  # just a link to them, never all of /usr/include.
  set(chat_boost_dir "${CMAKE_BINARY_DIR}/deps/boost-include")
  if(NOT EXISTS "${chat_boost_dir}/boost")
    file(MAKE_DIRECTORY "${chat_boost_dir}")
    file(CREATE_LINK /usr/include/boost "${chat_boost_dir}/boost" SYMBOLIC)
  endif()
  add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${chat_boost_dir}"
    INTERFACE_INCLUDE_DIRECTORIES "${chat_boost_dir}")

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
else()
  find_package(Boost 1.81 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(sodium::sodium ALIAS PkgConfig::SODIUM)
endif()

find_package(Threads REQUIRED)
