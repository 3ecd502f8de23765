# The vertical-blank waiter on stand-in X and GLX calls: vblankwaiter.cpp linked with fake_glx.cpp
# instead of libX11 and libGL.
set(TIRAVANE_X11_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/clients/tiravane-X11)
add_executable(vblankwaiter_fakeglx_test
  vblankwaiter_fakeglx_test.cpp fake_glx.cpp ${TIRAVANE_X11_SOURCE_DIR}/vblankwaiter.cpp)
target_include_directories(vblankwaiter_fakeglx_test PRIVATE ${TIRAVANE_X11_SOURCE_DIR})
target_link_libraries(vblankwaiter_fakeglx_test PRIVATE GTest::gtest_main)
gtest_discover_tests(vblankwaiter_fakeglx_test)

# The waiter against a real X server, whose GLX lacks the video-sync extension.
add_executable(vblankwaiter_xvfb_test
  vblankwaiter_xvfb_test.cpp ${TIRAVANE_X11_SOURCE_DIR}/vblankwaiter.cpp)
target_include_directories(vblankwaiter_xvfb_test PRIVATE ${TIRAVANE_X11_SOURCE_DIR})
target_link_libraries(vblankwaiter_xvfb_test PRIVATE
  tiravane_testsupport OpenGL::GLX OpenGL::GL X11::X11 GTest::gtest_main)
gtest_discover_tests(vblankwaiter_xvfb_test)
