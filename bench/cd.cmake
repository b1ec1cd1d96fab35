# Costs of the Linux CD audio device on a generated disc image (measured, never asserted).
add_executable(bench_cd ${CMAKE_CURRENT_LIST_DIR}/CdBench.cpp ${CMAKE_CURRENT_LIST_DIR}/GeneratedDisc.h)
target_link_libraries(bench_cd PRIVATE quenda_platform_linux benchmark::benchmark)
target_compile_definitions(bench_cd PRIVATE QUENDA_MAKEDISC_BUILT="$<TARGET_FILE:makedisc>")
add_dependencies(bench_cd makedisc)
# The audio path against the audio server's own client: silence at track joins, idle and
# playing CPU (measured under scripts/with-test-services.sh, never asserted).
add_executable(bench_audio_path ${CMAKE_CURRENT_LIST_DIR}/AudioPathBench.cpp ${CMAKE_CURRENT_LIST_DIR}/GeneratedDisc.h)
target_link_libraries(bench_audio_path PRIVATE quenda_platform_linux benchmark::benchmark)
target_compile_definitions(bench_audio_path PRIVATE QUENDA_MAKEDISC_BUILT="$<TARGET_FILE:makedisc>")
add_dependencies(bench_audio_path makedisc)
