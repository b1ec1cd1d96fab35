quenda_add_test(test_profile
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProfileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsStoreTest.cpp
  LIBS quenda_platform)
# The fixtures' folder also when QUENDA_TEST_DATA is not in the environment.
target_compile_definitions(test_profile PRIVATE QUENDA_PROFILE_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
