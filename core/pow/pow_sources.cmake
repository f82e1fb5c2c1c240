# The proof-of-work search: a portable kernel everywhere, and on x86-64 AVX2
# and AVX-512 kernels chosen at run time, each file with its own target flags.
target_sources(chat_core PRIVATE
  pow/midstate.cpp
  pow/kernel_portable.cpp
  pow/pow_kernels.cpp
  pow/pow_search.cpp
)

# The vector kernels are the slowest files of the tree to compile; builds that
# never search (the fuzz targets) can leave them out.
option(CHAT_POW_VECTOR_KERNELS "Build the AVX2 and AVX-512 proof-of-work kernels on x86-64" ON)

if(CHAT_POW_VECTOR_KERNELS AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  target_sources(chat_core PRIVATE pow/kernel_avx2.cpp pow/kernel_avx512.cpp)
  set(chat_pow_avx2_flags -mavx2)
  # g++ 12 reports the undefined pass-through operand inside
  # _mm512_ror_epi64 as (maybe-)uninitialized.
  set(chat_pow_avx512_flags -mavx512f)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND chat_pow_avx512_flags -Wno-uninitialized -Wno-maybe-uninitialized)
  endif()
  if(WIN32)
    # The Windows x64 stack is only 16-byte aligned and GCC does not realign
    # it, so a vector it spills with an aligned move could fault; the
    # assembler makes every such move unaligned, which costs nothing.
    list(APPEND chat_pow_avx2_flags -Wa,-muse-unaligned-vector-move)
    list(APPEND chat_pow_avx512_flags -Wa,-muse-unaligned-vector-move)
  endif()
  set_source_files_properties(pow/kernel_avx2.cpp PROPERTIES COMPILE_OPTIONS "${chat_pow_avx2_flags}")
  set_source_files_properties(pow/kernel_avx512.cpp PROPERTIES COMPILE_OPTIONS "${chat_pow_avx512_flags}")
  set_source_files_properties(pow/pow_kernels.cpp PROPERTIES COMPILE_DEFINITIONS CHAT_POW_X86)
endif()
