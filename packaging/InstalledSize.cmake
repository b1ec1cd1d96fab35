# Run by CPack after it wrote the package (CPACK_PACKAGE_FILES): sets Installed-Size as
# dpkg-gencontrol counts it, each file in whole KiB and every folder and link as one.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/installed-size.sh ${deb} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
