# Tests of the Linux CD backend on disc images written by quenda-makedisc's writer.
add_executable(test_linux_cd
  ${CMAKE_CURRENT_LIST_DIR}/CdTextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CueSheetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DriveControlTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GaplessPlaybackTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageDiscTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxCdAudioDeviceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxDriveTableTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxImageDriveTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinuxPlatformTest.cpp
)
target_link_libraries(test_linux_cd PRIVATE quenda_test_main quenda_platform_linux Qt6::Test)
gtest_discover_tests(test_linux_cd DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS backend-audio)
