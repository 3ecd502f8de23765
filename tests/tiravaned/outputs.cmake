# The LED controller outputs of tiravaned, each against a listener the test owns (a loopback
# socket or a pseudo-terminal), and the daemon driving them.
foreach(name output_wled_test output_adalight_test output_opc_test)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${name} PRIVATE ${TIRAVANED_LIB} GTest::gtest_main)
    gtest_discover_tests(${name})
  endif()
endforeach()
