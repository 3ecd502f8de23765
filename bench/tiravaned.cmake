# The daemon's cost per frame with 300 lights: prints a table, asserts nothing.
# Run build/bin/tiravaned_bench.
add_executable(tiravaned_bench ${CMAKE_CURRENT_LIST_DIR}/tiravaned/tiravaned_bench.cpp
                               ${PROJECT_SOURCE_DIR}/tests/tiravaned/lineclient.cpp)
target_include_directories(tiravaned_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/tiravaned)
target_link_libraries(tiravaned_bench PRIVATE tiravaned_core tiravane_testsupport)
