# The Debian package: what `cmake --install` puts where, and CPack's DEB
# settings. `./nimbal package` builds it (build/packages/nimbal_*.deb).
#
#   /usr/lib/nimbal       nimbald, nimbal_user, nimbal-mail and the shared
#                         libraries (RUNPATH $ORIGIN)
#   /usr/bin              qdbd and nimbal-db (RUNPATH $ORIGIN/../lib/nimbal)
#   /usr/share/nimbal     the default site: templates, htdocs, databases, delivery
#   /etc/nimbal           the settings (conffiles)
#   /var/lib/nimbal       the services' working directory: links to all of
#                         the above, and the state the services write
#   /var/log/nimbal       the logs (linked from /var/lib/nimbal), but for
#                         nimbald.log, which the daemon deletes at every
#                         start (a link would go with it)
#   /lib/systemd/system   nimbald.service, qdbd.service
# Links into another top-level directory are absolute, as Debian policy asks;
# links inside /var are relative. (The package test moves the absolute ones
# into its scratch root before it serves the site from there.)

set(NIMBAL_PACKAGE_VERSION "4.1.0" CACHE STRING "Version of the Debian package")
set(pkg ${CMAKE_SOURCE_DIR}/packaging)

set(NIMBAL_PRIVATE_PROGRAMS nimbald nimbal_user nimbal-mail)
set(NIMBAL_TOOLS qdbd nimbal-db)
set(NIMBAL_SHARED_LIBRARIES nm_prim nm_platform nm_wrap nm_core qdb_protocol)
foreach(t IN LISTS NIMBAL_PRIVATE_PROGRAMS NIMBAL_TOOLS NIMBAL_SHARED_LIBRARIES)
  if(NOT TARGET ${t})
    message(STATUS "No package: ${t} is not built in this tree")
    return()
  endif()
endforeach()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_target_properties(${NIMBAL_PRIVATE_PROGRAMS} ${NIMBAL_SHARED_LIBRARIES}
  PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${NIMBAL_TOOLS} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/nimbal")
install(TARGETS ${NIMBAL_PRIVATE_PROGRAMS} RUNTIME DESTINATION lib/nimbal)
install(TARGETS ${NIMBAL_TOOLS} RUNTIME DESTINATION bin)
install(TARGETS ${NIMBAL_SHARED_LIBRARIES} LIBRARY DESTINATION lib/nimbal)
# The Z39.50 pieces: the target module beside nm_wrap (loaded only when a
# site names targets) and the Z39.50/SRU server.
if(TARGET nm_zoom AND TARGET nimbal-z3950d)
  set_target_properties(nm_zoom nimbal-z3950d PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS nm_zoom LIBRARY DESTINATION lib/nimbal)
  install(TARGETS nimbal-z3950d RUNTIME DESTINATION lib/nimbal)
endif()

# The default site, as site/ holds it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/site/templates ${CMAKE_SOURCE_DIR}/site/htdocs
                  ${CMAKE_SOURCE_DIR}/site/databases ${CMAKE_SOURCE_DIR}/site/delivery
        DESTINATION share/nimbal)

# Settings: the site's files, and the package's own.
set(NIMBAL_SETTINGS nimbald.cfg nimbal_user.cfg mediatypes.cfg nimbal.net qxcore.err)
foreach(f IN LISTS NIMBAL_SETTINGS)
  install(FILES ${CMAKE_SOURCE_DIR}/site/${f} DESTINATION /etc/nimbal)
endforeach()
install(FILES ${pkg}/etc/qdbd.conf ${pkg}/etc/nimbal-mail.cfg DESTINATION /etc/nimbal)
install(FILES ${pkg}/etc/logrotate DESTINATION /etc/logrotate.d RENAME nimbal)
install(FILES ${pkg}/systemd/nimbald.service ${pkg}/systemd/qdbd.service
        DESTINATION /lib/systemd/system)

# Documents, the copyright file and the changelog (gzip -9n, as policy wants).
string(TIMESTAMP NIMBAL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${pkg}/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the package changelog")
set(NIMBAL_MAN_PAGES qdbd.1 nimbal-db.1)
set(man_outputs "")
foreach(page IN LISTS NIMBAL_MAN_PAGES)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    COMMAND gzip -9n -c ${pkg}/man/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    DEPENDS ${pkg}/man/${page}
    COMMENT "Compressing the manual page ${page}")
  list(APPEND man_outputs ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${page}.gz DESTINATION share/man/man1)
endforeach()
add_custom_target(nimbal_package_changelog ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${man_outputs})
install(FILES ${pkg}/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/nimbal)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/nimbal
        FILES_MATCHING PATTERN "*.md")

# The working directory, its links and the log directory.
set(NIMBAL_HOME_LINKS
  "nimbald.cfg=/etc/nimbal/nimbald.cfg"
  "nimbal_user.cfg=/etc/nimbal/nimbal_user.cfg"
  "mediatypes.cfg=/etc/nimbal/mediatypes.cfg"
  "nimbal.net=/etc/nimbal/nimbal.net"
  "qxcore.err=/etc/nimbal/qxcore.err"
  "nimbal-mail.cfg=/etc/nimbal/nimbal-mail.cfg"
  "templates=/usr/share/nimbal/templates"
  "htdocs=/usr/share/nimbal/htdocs"
  "delivery=/usr/share/nimbal/delivery"
  "nimbal_user=/usr/lib/nimbal/nimbal_user"
  "nimbal-mail=/usr/lib/nimbal/nimbal-mail"
  "nimbald.events=../../log/nimbal/nimbald.events"
  "rawreq.log=../../log/nimbal/rawreq.log"
  "webforms.log=../../log/nimbal/webforms.log"
  "webuser.log=../../log/nimbal/webuser.log")
install(DIRECTORY DESTINATION /var/lib/nimbal)
install(DIRECTORY DESTINATION /var/log/nimbal)
foreach(link IN LISTS NIMBAL_HOME_LINKS)
  string(REPLACE "=" ";" parts "${link}")
  list(GET parts 0 name)
  list(GET parts 1 target)
  install(CODE "file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}/var/lib/nimbal/${name}\" SYMBOLIC)")
endforeach()

# CPack: one binary package, built as root-owned files with strict modes.
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME nimbal)
set(CPACK_PACKAGE_VERSION ${NIMBAL_PACKAGE_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CONTACT "Nimbal developers <nimbal@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web gateway to bibliographic databases")
set(CPACK_PACKAGE_DESCRIPTION
  "Nimbal lets library users search bibliographic databases in a plain browser:\n"
  "they log in, choose databases, search with field limits, thesaurus terms\n"
  "and index browsing, keep a search history, and view, print, download and\n"
  "mail records. The package holds the gateway (nimbald and its session\n"
  "program), the database server qdbd, the database tool nimbal-db, the\n"
  "default site and systemd units.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(conffiles "")
foreach(f IN LISTS NIMBAL_SETTINGS ITEMS qdbd.conf nimbal-mail.cfg)
  string(APPEND conffiles "/etc/nimbal/${f}\n")
endforeach()
string(APPEND conffiles "/etc/logrotate.d/nimbal\n")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/conffiles
  ${pkg}/debian/postinst ${pkg}/debian/prerm ${pkg}/debian/postrm)
include(CPack)
