# Costs of the Linux CD audio device on a generated disc image (measured, never asserted).
add_executable(bench_cd ${CMAKE_CURRENT_LIST_DIR}/CdBench.cpp)
target_link_libraries(bench_cd PRIVATE quenda_platform_linux benchmark::benchmark)
target_compile_definitions(bench_cd PRIVATE QUENDA_MAKEDISC_BUILT="$<TARGET_FILE:makedisc>")
add_dependencies(bench_cd makedisc)
