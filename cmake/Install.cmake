# Install rules and the Debian package.
#
# Installed layout, below the prefix (/usr for the package):
#   lib/zarnik-client/                   the program folder: the executable and its Data/
#   lib/zarnik-client/libzarnik_net.so   the network side (src/sockets), loaded when first needed
#   lib/zarnik-client/zarnik-client.installed
#                                        marks the folder as a packaged copy, so that the
#                                        program writes to the per-user data folder even
#                                        when root runs it (see platform/ProgramFolder)
#   bin/zarnik-client                    -> ../lib/zarnik-client/zarnik-client
#   bin/zarnik-server
#   share/applications/zarnik-client.desktop
#   share/icons/hicolor/<n>x<n>/apps/zarnik-client.png, n = 16 ... 256
#   share/metainfo/ru.zarnik_client.ZarnikClient.metainfo.xml
#   share/man/man1/zarnik-client.1.gz, zarnik-server.1.gz
#   share/doc/zarnik-client/          README.md, copyright, changelog.gz
#   lib/systemd/system/zarnik-server.service
#
# The client reads its shipped data from the folder of its executable, which Qt finds
# through /proc/self/exe, so the link in bin/ leads it to lib/zarnik-client/Data.
#
# Paths that end up inside installed files (the link, the unit's ExecStart) are written
# when the install runs, from the prefix in force then: "cmake --install --prefix" and
# CPack's /usr both come out right whatever prefix the build was configured with.

set(ZARNIK_INSTALL_PROGRAM_DIR "lib/zarnik-client" CACHE STRING
    "Program folder of the installed client (executable and Data/), relative to the prefix")
set(ZARNIK_INSTALL_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Folder of the systemd unit of zarnik-server, relative to the prefix")
set(ZARNIK_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
get_filename_component(ZARNIK_PACKAGING_DIR ${ZARNIK_PACKAGING_DIR} ABSOLUTE)
set(ZARNIK_APP_ICON_SIZES 16 22 24 32 48 64 128 256)

install(TARGETS zarnik-client RUNTIME DESTINATION ${ZARNIK_INSTALL_PROGRAM_DIR})
install(TARGETS zarnik_sockets_module LIBRARY DESTINATION ${ZARNIK_INSTALL_PROGRAM_DIR})
if(TARGET zarnik_sound)
  install(TARGETS zarnik_sound LIBRARY DESTINATION ${ZARNIK_INSTALL_PROGRAM_DIR})
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Data/ DESTINATION ${ZARNIK_INSTALL_PROGRAM_DIR}/Data)
install(FILES ${ZARNIK_PACKAGING_DIR}/zarnik-client.installed DESTINATION ${ZARNIK_INSTALL_PROGRAM_DIR})
install(TARGETS zarnik-server RUNTIME DESTINATION bin)

install(CODE "
  set(zarnik_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${zarnik_bin}\")
  file(REMOVE \"\${zarnik_bin}/zarnik-client\")
  file(CREATE_LINK \"../${ZARNIK_INSTALL_PROGRAM_DIR}/zarnik-client\" \"\${zarnik_bin}/zarnik-client\" SYMBOLIC)
  message(STATUS \"Installing: \${zarnik_bin}/zarnik-client -> ../${ZARNIK_INSTALL_PROGRAM_DIR}/zarnik-client\")

  set(ZARNIK_SERVER_PATH \"\${CMAKE_INSTALL_PREFIX}/bin/zarnik-server\")
  set(zarnik_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZARNIK_INSTALL_UNIT_DIR}/zarnik-server.service\")
  configure_file(\"${ZARNIK_PACKAGING_DIR}/zarnik-server.service.in\" \"\${zarnik_unit}\" @ONLY)
  message(STATUS \"Installing: \${zarnik_unit}\")
")

install(FILES ${ZARNIK_PACKAGING_DIR}/zarnik-client.desktop DESTINATION share/applications)
install(FILES ${ZARNIK_PACKAGING_DIR}/ru.zarnik_client.ZarnikClient.metainfo.xml DESTINATION share/metainfo)
foreach(size ${ZARNIK_APP_ICON_SIZES})
  install(FILES ${ZARNIK_PACKAGING_DIR}/icons/${size}x${size}/zarnik-client.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZARNIK_PACKAGING_DIR}/icons/scalable/zarnik-client.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/zarnik-client)
install(FILES ${ZARNIK_PACKAGING_DIR}/debian/copyright DESTINATION share/doc/zarnik-client)

# Manual pages and the changelog go compressed, as Debian keeps them: gzip -9 without the
# time stamp, so that the same sources give the same package.
find_program(ZARNIK_GZIP gzip REQUIRED)
set(zarnik_compressed)
foreach(doc zarnik-client.1 zarnik-server.1 debian/changelog)
  get_filename_component(name ${doc} NAME)
  set(out ${CMAKE_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${ZARNIK_GZIP} -9nc ${ZARNIK_PACKAGING_DIR}/${doc} > ${out}
    DEPENDS ${ZARNIK_PACKAGING_DIR}/${doc}
    COMMENT "Compressing ${doc}" VERBATIM)
  list(APPEND zarnik_compressed ${out})
endforeach()
add_custom_target(zarnik_docs ALL DEPENDS ${zarnik_compressed})
install(FILES ${CMAKE_BINARY_DIR}/doc/zarnik-client.1.gz ${CMAKE_BINARY_DIR}/doc/zarnik-server.1.gz
        DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION share/doc/zarnik-client)

# cpack -G DEB (from the build folder) makes zarnik-client_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnik-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zarnik Client")
set(CPACK_PACKAGE_CONTACT "Zarnik Client developers <dev@zarnik-client.ru>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop chat client for Zarnik chat servers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://zarnik-client.ru")
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the long part.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Zarnik Client joins the public room of a Zarnik chat server picked from the
server directory or typed in by address: public and private conversations,
the list of users online with their status, picture emoticons, typing
notices, automatic status, repair of text typed in the wrong keyboard layout,
transliteration and file transfer. Its interface is in Russian; everything on
the wire and in its files is Windows-1251.
.
Настольный клиент чата Zarnik с русским интерфейсом.
.
The package also holds zarnik-server, the reference chat server, with a
systemd unit (zarnik-server.service, not enabled on installation).")
# Library dependencies come from the executables themselves (the X11 platform plugin ships
# inside libqt6gui6). A bare system may have no font at all, and then no text shows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# qtbase_ru.qm: Qt's own dialogs (the file dialog of "Отправить файл", the standard buttons)
# in Russian; the program runs without it, in Qt's English.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZARNIK_PACKAGING_DIR}/debian/postinst
    ${ZARNIK_PACKAGING_DIR}/debian/prerm
    ${ZARNIK_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
