# The volume devices against a private PulseAudio server.
quenda_add_test(test_pulse_aux LABEL backend AUDIO
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PulseAuxDevicesTest.cpp
  LIBS quenda_platform_linux Qt6::Test)
