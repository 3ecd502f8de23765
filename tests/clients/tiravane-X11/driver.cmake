# The client's flags, and the whole program run as a process against the recording stand-in
# library (tests/binding) and, where a grabber runs, a private Xvfb.
add_executable(flagmanagerX11_test ${CMAKE_CURRENT_SOURCE_DIR}/flagmanagerX11_test.cpp)
target_link_libraries(flagmanagerX11_test PRIVATE tiravane_x11 GTest::gtest_main)
gtest_discover_tests(flagmanagerX11_test)

add_executable(program_test ${CMAKE_CURRENT_SOURCE_DIR}/program_test.cpp)
target_link_libraries(program_test PRIVATE tiravane_testsupport GTest::gtest_main)
target_compile_definitions(program_test PRIVATE
  PROGRAM_PATH="$<TARGET_FILE:tiravane-X11>"
  STANDIN_PATH="$<TARGET_FILE:tiravane_standin>")
add_dependencies(program_test tiravane-X11 tiravane_standin)
gtest_discover_tests(program_test)

add_executable(handlers_test ${CMAKE_CURRENT_SOURCE_DIR}/handlers_test.cpp)
target_link_libraries(handlers_test PRIVATE tiravane_x11 GTest::gtest_main)
gtest_discover_tests(handlers_test)
