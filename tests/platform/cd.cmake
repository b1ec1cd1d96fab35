# Tests of the Linux CD backend on disc images written by quenda-makedisc.
add_executable(test_linux_cd
  ${CMAKE_CURRENT_LIST_DIR}/LinuxCdAudioDeviceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxDriveTableTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxPlatformTest.cpp
)
target_link_libraries(test_linux_cd PRIVATE quenda_test_main quenda_platform_linux Qt6::Test)
add_dependencies(test_linux_cd makedisc)
gtest_discover_tests(test_linux_cd DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QUENDA_TEST_DATA=${CMAKE_CURRENT_LIST_DIR}/data;QUENDA_MAKEDISC=$<TARGET_FILE:makedisc>")
