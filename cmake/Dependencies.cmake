# Boost.Asio is used from its headers alone; libsodium is found through
# pkg-config on Linux, or handed in by the Windows toolchain file.
if(NOT TARGET Boost::headers)
  find_package(Boost 1.81 REQUIRED)
endif()

if(NOT TARGET sodium::sodium)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(sodium::sodium ALIAS PkgConfig::SODIUM)
endif()

find_package(Threads REQUIRED)
