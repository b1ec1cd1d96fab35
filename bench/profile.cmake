# Costs of the private-profile module on catalogues of a few sizes (measured, never asserted).
add_executable(bench_profile ${CMAKE_CURRENT_LIST_DIR}/ProfileBench.cpp)
target_link_libraries(bench_profile PRIVATE quenda_files benchmark::benchmark)
