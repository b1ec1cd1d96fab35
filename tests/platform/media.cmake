quenda_add_test(test_media_events LABEL backend
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MediaPresenceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AutoRunSwitchTest.cpp
  LIBS quenda_platform_linux)
