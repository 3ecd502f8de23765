# The LED controller outputs of tiravaned, each against a listener the test owns (a loopback
# socket or a pseudo-terminal), and the daemon driving them.
foreach(name output_wled_test output_adalight_test output_opc_test)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${name} PRIVATE tiravaned_core GTest::gtest_main)
  gtest_discover_tests(${name})
endforeach()

add_executable(output_daemon_test ${CMAKE_CURRENT_LIST_DIR}/output_daemon_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/lineclient.cpp)
target_include_directories(output_daemon_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(output_daemon_test PRIVATE
  TIRAVANE_EXAMPLE_CONFIG="${CMAKE_CURRENT_LIST_DIR}/../../packaging/tiravaned.conf.example")
target_link_libraries(output_daemon_test PRIVATE tiravaned_core tiravane_testsupport
                                                 GTest::gtest_main)
gtest_discover_tests(output_daemon_test)
