# Drives: the disc serial, media polling, opening drive nodes.
quenda_add_test(test_drives LABEL backend
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioCdSerialTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveOpenTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaPollTest.cpp
  LIBS quenda_platform_linux Qt6::Test)
target_compile_definitions(test_drives PRIVATE QUENDA_MAKEDISC_BUILT="$<TARGET_FILE:makedisc>")
