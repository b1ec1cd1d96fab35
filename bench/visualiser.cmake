# The visualiser: one captured buffer per mode (the player's CPU with it on and off is
# bench_player_table's).
add_executable(bench_visualiser ${CMAKE_CURRENT_LIST_DIR}/VisualiserBench.cpp)
target_link_libraries(bench_visualiser PRIVATE quenda_bench_main quenda_player quenda_platform_fake)
