# The player process against the audio server's own clients, side by side in one run: the
# figures of first sound, CPU, context switches and wake-ups as one table (under
# scripts/with-test-services.sh, never asserted).
add_executable(bench_player_table ${CMAKE_CURRENT_LIST_DIR}/PlayerTable.cpp)
target_link_libraries(bench_player_table PRIVATE Qt6::Core)
target_compile_definitions(bench_player_table PRIVATE
  QUENDA_PLAYER="$<TARGET_FILE:quenda_cd_player>"
  QUENDA_DEMO_CUE="$<TARGET_FILE_DIR:quenda_cd_player>/demo/Quenda Demo.cue")
add_dependencies(bench_player_table quenda_cd_player demo_disc)
