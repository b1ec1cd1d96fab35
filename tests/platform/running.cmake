# What keeps the program running well: termination signals, the instance guard.
quenda_add_test(test_running LABEL backend
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TerminationSignalsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstanceGuardTest.cpp
  LIBS quenda_platform_linux Qt6::Test)
