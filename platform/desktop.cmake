# The desktop shell: desktop entries, launchers, default applications, detached starts.
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
target_sources(quenda_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DesktopEntry.cpp)
target_sources(quenda_platform_linux PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/LinuxDesktopShell.cpp)
target_link_libraries(quenda_platform_linux PUBLIC PkgConfig::GIO_UNIX)
target_sources(quenda_platform_fake PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake/FakeDesktopShell.cpp)
