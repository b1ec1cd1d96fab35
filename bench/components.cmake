add_executable(bench_components ${CMAKE_CURRENT_LIST_DIR}/ButtonPaintBench.cpp)
target_link_libraries(bench_components PRIVATE benchmark::benchmark quenda_components)
