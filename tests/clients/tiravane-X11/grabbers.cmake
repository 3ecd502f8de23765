# Grabber tests: each starts its own Xvfb and runs the grabbers against a fake light-client
# library in the function table. The helper library also serves the grabber benchmark.
set(GRABBERTEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tiravane_grabbertest STATIC
  ${GRABBERTEST_DIR}/fakelibrary.cpp
  ${GRABBERTEST_DIR}/screenhelpers.cpp
)
target_include_directories(tiravane_grabbertest PUBLIC ${GRABBERTEST_DIR})
target_link_libraries(tiravane_grabbertest PUBLIC tiravane_x11 tiravane_testsupport X11::Xrandr)

foreach(name grabber_base_test grabber_xgetimage_test grabber_xrender_test grabber_resources_test)
  add_executable(${name} ${GRABBERTEST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE tiravane_grabbertest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endforeach()

# The built program against the built library and daemon.
add_executable(grabber_program_test ${GRABBERTEST_DIR}/grabber_program_test.cpp)
target_link_libraries(grabber_program_test PRIVATE tiravane_grabbertest GTest::gtest_main)
target_compile_definitions(grabber_program_test PRIVATE
  PROGRAM_PATH="$<TARGET_FILE:tiravane-X11>"
  LIBRARY_DIR="$<TARGET_FILE_DIR:tiravane>")
add_dependencies(grabber_program_test tiravane-X11 tiravane)
gtest_discover_tests(grabber_program_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
