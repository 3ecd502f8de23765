# Root-window change to the daemon's text output, through the built client and daemon on a
# private Xvfb: prints median and worst, asserts nothing. Run build/bin/latency_bench.
add_executable(latency_bench ${CMAKE_CURRENT_LIST_DIR}/latency/latency_bench.cpp)
target_link_libraries(latency_bench PRIVATE tiravane_soaksupport X11::X11)
target_compile_definitions(latency_bench PRIVATE
  PROGRAM_PATH="$<TARGET_FILE:tiravane-X11>"
  TIRAVANED_PATH="$<TARGET_FILE:tiravaned>")
add_dependencies(latency_bench tiravane-X11 tiravane tiravaned)
