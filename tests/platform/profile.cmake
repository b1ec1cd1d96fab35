quenda_add_test(test_profile LABEL backend
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProfileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsStoreTest.cpp
  LIBS quenda_platform)
