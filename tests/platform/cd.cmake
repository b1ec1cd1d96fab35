# Tests of the Linux CD backend on disc images written by quenda-makedisc.
add_executable(test_linux_cd
  ${CMAKE_CURRENT_LIST_DIR}/LinuxCdAudioDeviceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxDriveTableTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxPlatformTest.cpp
)
target_link_libraries(test_linux_cd PRIVATE quenda_test_main quenda_platform_linux Qt6::Test)
add_dependencies(test_linux_cd makedisc)
# One variable only: gtest_discover_tests (CMake 3.25) splits a list-valued
# ENVIRONMENT into separate properties. The test main picks the offscreen platform
# by itself, and the compiled-in path serves runs outside CTest.
target_compile_definitions(test_linux_cd PRIVATE QUENDA_MAKEDISC_BUILT="$<TARGET_FILE:makedisc>")
gtest_discover_tests(test_linux_cd DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QUENDA_MAKEDISC=$<TARGET_FILE:makedisc>")
