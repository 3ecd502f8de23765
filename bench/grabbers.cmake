# Grabber cost on Xvfb: prints a table, asserts nothing. Run build/bin/grabbers_bench.
add_executable(grabbers_bench ${CMAKE_CURRENT_LIST_DIR}/grabbers/grabbers_bench.cpp)
target_link_libraries(grabbers_bench PRIVATE tiravane_grabbertest)
