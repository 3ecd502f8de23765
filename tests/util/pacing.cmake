# The interval timer against a simulated clock: timer.cpp linked with fake_timeutils.cpp instead
# of the real clock and sleep.
add_executable(timer_test timer_test.cpp fake_timeutils.cpp)
target_link_libraries(timer_test PRIVATE tiravane_timer GTest::gtest_main)
gtest_discover_tests(timer_test)

# The real clock and sleep, with signals and a stop flag.
add_executable(timeutils_test timeutils_test.cpp)
target_link_libraries(timeutils_test PRIVATE tiravane_timeutils GTest::gtest_main Threads::Threads)
gtest_discover_tests(timeutils_test)
