# The built daemon under load from 16 clients (one sending garbage, one coming and going): prints
# priorities kept, output rate, daemon CPU and latency; asserts nothing. Run
# build/bin/load_bench (--full for 30 s).
add_executable(load_bench ${CMAKE_CURRENT_LIST_DIR}/load/load_bench.cpp)
target_link_libraries(load_bench PRIVATE tiravane tiravane_soaksupport Threads::Threads)
target_compile_definitions(load_bench PRIVATE TIRAVANED_PATH="$<TARGET_FILE:tiravaned>")
add_dependencies(load_bench tiravaned)
