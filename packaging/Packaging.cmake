# The Debian package of the player: `cmake --build build --target package` writes
# quenda-cd-player_<version>_<arch>.deb into the build folder. The program keeps
# its name in a folder of its own; a link without blanks puts it on the PATH.
set(QUENDA_PACKAGE quenda-cd-player)
set(QUENDA_PROGRAM_DIR lib/${QUENDA_PACKAGE})
set(QUENDA_CONTACT "Quenda CD Player developers <quenda-cd-player@example.org>" CACHE STRING
    "Name and mail address of the package's maintainer, in its control data, changelog and copyright")

set(doc_dir ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${doc_dir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${doc_dir}/copyright @ONLY)

# The changelog from CHANGELOG.md and the manual page, compressed as Debian ships them.
add_custom_command(
  OUTPUT ${doc_dir}/changelog.gz
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian-changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${QUENDA_PACKAGE} ${PROJECT_VERSION} ${QUENDA_CONTACT} > ${doc_dir}/changelog
  COMMAND gzip -9nf ${doc_dir}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian-changelog.sh
  VERBATIM)
add_custom_command(
  OUTPUT ${doc_dir}/${QUENDA_PACKAGE}.1.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/${QUENDA_PACKAGE}.1 > ${doc_dir}/${QUENDA_PACKAGE}.1.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${QUENDA_PACKAGE}.1
  VERBATIM)

# The icon's bitmap sizes for menus and panels that do not draw SVG, rendered from it.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icon's PNG sizes: run scripts/install-deps.sh")
endif()
set(QUENDA_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_files)
foreach(size IN LISTS QUENDA_ICON_SIZES)
  set(png ${doc_dir}/icons/${size}x${size}/${QUENDA_PACKAGE}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_dir}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --format=png
            --output=${png} ${CMAKE_CURRENT_LIST_DIR}/${QUENDA_PACKAGE}.svg
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${QUENDA_PACKAGE}.svg
    VERBATIM)
  list(APPEND icon_files ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(package_files ALL DEPENDS ${doc_dir}/changelog.gz ${doc_dir}/${QUENDA_PACKAGE}.1.gz ${icon_files})

install(TARGETS quenda_cd_player RUNTIME DESTINATION ${QUENDA_PROGRAM_DIR})
# A stripped install (the package's) also loses the sections Debian strips: the compilers' notes.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUENDA_PROGRAM_DIR}/quenda cd player\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"../${QUENDA_PROGRAM_DIR}/quenda cd player\" \"\${bin}/${QUENDA_PACKAGE}\" SYMBOLIC)
")
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quenda-cd-player.desktop DESTINATION share/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quenda-cd-player.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/io.github.quenda.CdPlayer.metainfo.xml DESTINATION share/metainfo)
install(FILES ${doc_dir}/${QUENDA_PACKAGE}.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/installer/readme.txt ${doc_dir}/copyright ${doc_dir}/changelog.gz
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENDA_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
# CPack counts the program twice (once more through its link on the PATH) and every folder
# as 4 KiB: the package is packed again with Installed-Size counted as dpkg counts it.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/InstalledSize.cmake)
include(CPack)
