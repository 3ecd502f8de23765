add_executable(textutils_test ${CMAKE_CURRENT_SOURCE_DIR}/textutils_test.cpp)
target_link_libraries(textutils_test PRIVATE tiravane_util GTest::gtest_main)
gtest_discover_tests(textutils_test)
