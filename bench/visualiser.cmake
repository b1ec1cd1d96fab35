# The visualiser: one captured buffer per mode, and the player's CPU with the spectrum on and off.
add_executable(bench_visualiser ${CMAKE_CURRENT_LIST_DIR}/VisualiserBench.cpp)
target_link_libraries(bench_visualiser PRIVATE quenda_bench_main quenda_player quenda_platform_fake)
add_executable(bench_visualiser_cpu ${CMAKE_CURRENT_LIST_DIR}/VisualiserCpuBench.cpp)
target_link_libraries(bench_visualiser_cpu PRIVATE benchmark::benchmark Qt6::Core)
target_compile_definitions(bench_visualiser_cpu PRIVATE
  QUENDA_PLAYER="$<TARGET_FILE:quenda_cd_player>"
  QUENDA_MAKEDISC="$<TARGET_FILE:makedisc>")
add_dependencies(bench_visualiser_cpu quenda_cd_player makedisc)
