# The Debian package of the player: `cmake --build build --target package` writes
# quenda-cd-player_<version>_<arch>.deb into the build folder. The program keeps
# its name in a folder of its own; a link without blanks puts it on the PATH.
set(QUENDA_PACKAGE quenda-cd-player)
set(QUENDA_PROGRAM_DIR lib/${QUENDA_PACKAGE})

install(TARGETS quenda_cd_player RUNTIME DESTINATION ${QUENDA_PROGRAM_DIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"../${QUENDA_PROGRAM_DIR}/quenda cd player\" \"\${bin}/${QUENDA_PACKAGE}\" SYMBOLIC)
")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quenda-cd-player.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quenda-cd-player.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.github.quenda.CdPlayer.metainfo.xml DESTINATION share/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/installer/readme.txt ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION share/doc/${QUENDA_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUENDA_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quenda")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio CD player drawn as a hardware deck")
set(CPACK_PACKAGE_DESCRIPTION "A small desktop audio-CD player drawn as a hardware deck. It plays
real discs digitally with error correction, and disc images (CUE/BIN, cdrdao
TOC, NRG) exactly as it plays a disc; it keeps disc and track names, follows
discs being inserted and removed, and handles audio CDs for the file manager.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenda CD Player developers <quenda@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
include(CPack)
