# Cost of tiravane_addpixelxy and tiravane_sendrgb with 300 lights: prints a table, asserts
# nothing. Run build/bin/libtiravane_bench.
add_executable(libtiravane_bench ${CMAKE_CURRENT_LIST_DIR}/libtiravane/libtiravane_bench.cpp)
target_link_libraries(libtiravane_bench PRIVATE tiravane tiravane_testsupport Threads::Threads)
