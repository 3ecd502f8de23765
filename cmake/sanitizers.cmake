# Instrumented builds. TIRAVANE_SANITIZE builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, for running the test suite (scripts/sanitize). TIRAVANE_FUZZ builds
# everything with clang's coverage instrumentation for libFuzzer as well, and adds the fuzz
# targets of fuzz/ (scripts/fuzz). Both stop at the first report: undefined behaviour is not left
# to print and carry on.
option(TIRAVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TIRAVANE_FUZZ "Build the libFuzzer targets (clang only), sanitizers included" OFF)

if(TIRAVANE_SANITIZE OR TIRAVANE_FUZZ)
  set(TIRAVANE_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${TIRAVANE_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees through the sanitizers' checks badly and warns of uninitialised
  # values that are not (in the standard library's std::function, for one).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

if(TIRAVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TIRAVANE_FUZZ needs clang (libFuzzer); configure with CXX=clang++")
  endif()
  # Every library the targets link is instrumented for coverage; only the targets themselves
  # link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
