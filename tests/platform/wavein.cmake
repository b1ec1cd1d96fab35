# Tests of the PulseAudio wave input, each on a private server with a null sink.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
add_executable(test_wave_in ${CMAKE_CURRENT_LIST_DIR}/PulseWaveInTest.cpp)
target_link_libraries(test_wave_in PRIVATE quenda_test_main quenda_platform_linux Qt6::Test PkgConfig::PULSE_SIMPLE)
target_compile_definitions(test_wave_in PRIVATE QUENDA_MAKEDISC_BUILT="$<TARGET_FILE:makedisc>")
gtest_discover_tests(test_wave_in DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS backend-audio)
