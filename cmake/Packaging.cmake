# Packages made from the installed tree by CPack: a Debian package on Linux
# (cpack --preset package), a zip and a setup program on Windows (cpack --preset windows).

set(CPACK_PACKAGE_NAME selvara-browser)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Selvara")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "single-window web browser for the Selvara portal")
set(CPACK_PACKAGE_DESCRIPTION [[
A small desktop browser dedicated to the Selvara portal. One window holds
a toolbar above a single web view: Back, Forward, Refresh and Home, an
address field that adds https:// to a bare host name, and quick links to
Selvara, Morvane and the Vandrel character lookup. The caption follows the
page title, and pages that ask for a new window open in the same view.

Pages are shown by WebKitGTK, with the sandbox of its render processes on.]])
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the person packaging, the package's folders are 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SELVARA_PACKAGE_MAINTAINER "Selvara browser maintainers <maintainers@users.noreply.c-seed-38090295.example>"
  CACHE STRING "Maintainer named in the Debian package and its changelog")
# The day this version was released (SELVARA_RELEASE_DATE, SELVARA_RELEASE_STAMP)
# and every release (SELVARA_APPSTREAM_RELEASES) come from CHANGELOG.md: see Version.cmake.

if(WIN32)
  # The WebView2 runtime is not ours to ship: the note beside the executable
  # says where it comes from.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/../packaging/windows-runtime.txt.in
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION ${SELVARA_INSTALL_BINDIR})
  set(CPACK_PACKAGE_FILE_NAME "selvara-browser-${PROJECT_VERSION}-win64")

  # The zip, and a per-user setup program made with NSIS. CPack's own NSIS
  # generator is not used: its template (CMake 3.25) asks for administrator
  # rights, installs for all users and keeps its state in HKLM, so a per-user
  # install would mean replacing the template anyway. The External generator
  # stages the same tree as the zip, runs our script, which runs makensis on
  # our own .nsi, and takes the result back (CPACK_EXTERNAL_BUILT_PACKAGES).
  # It also leaves its JSON description of the staged tree beside the packages.
  set(CPACK_GENERATOR "ZIP;External")
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/MakeSetup.cmake)
  find_program(SELVARA_MAKENSIS makensis DOC "NSIS compiler for the Windows setup program (Debian package nsis)")
  set(CPACK_SELVARA_MAKENSIS "${SELVARA_MAKENSIS}")
  set(CPACK_SELVARA_NSI ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/installer.nsi)
  set(CPACK_SELVARA_ICON ${CMAKE_BINARY_DIR}/generated/selvara-browser.ico)
  # The note speaks to people who unpacked the zip; an installed copy has the
  # setup program's entry under installed apps instead.
  set(CPACK_SELVARA_ZIP_ONLY README.txt)
  # The entry under installed apps shows the version the executable carries.
  set(CPACK_SELVARA_PRODUCT_VERSION ${SELVARA_VERSION})
else()
  set(packaging_dir ${CMAKE_CURRENT_LIST_DIR}/../packaging)
  set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/selvara-browser)

  configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)
  configure_file(${packaging_dir}/com.selvara.Browser.metainfo.xml.in
                 ${packaging_out}/com.selvara.Browser.metainfo.xml @ONLY)
  configure_file(${packaging_dir}/selvara-browser.1 ${packaging_out}/selvara-browser.1 COPYONLY)
  # Debian wants both compressed without a name or time stamp inside.
  add_custom_command(
    OUTPUT ${packaging_out}/changelog.gz ${packaging_out}/selvara-browser.1.gz
    COMMAND gzip -9nkf changelog selvara-browser.1
    DEPENDS ${packaging_out}/changelog ${packaging_out}/selvara-browser.1
    WORKING_DIRECTORY ${packaging_out}
    COMMENT "Compressing the changelog and the manual page")
  add_custom_target(selvara-packaging-docs ALL
    DEPENDS ${packaging_out}/changelog.gz ${packaging_out}/selvara-browser.1.gz)

  install(FILES ${packaging_out}/com.selvara.Browser.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${packaging_out}/selvara-browser.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz DESTINATION ${doc_dir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SELVARA_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.selvara.com")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What the engine needs at run time that no library link shows: the sandbox
  # of its render processes, TLS for every https page, and a face for the
  # Chinese text of the portal and of the application's own name.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "bubblewrap, xdg-dbus-proxy, glib-networking, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
endif()

include(CPack)
