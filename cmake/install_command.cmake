# gifanim_install_command(TARGET): installs a command of this project, the
# target TARGET of the calling folder, with its manual page TARGET.1 from
# that folder, both in the install component TARGET.
#
# The command finds the library beside it through a relative RPATH, so that
# an installation under any prefix runs as it is. The manual page is
# installed with the project's version in its title line (the source names
# the package only, so the version stays in one place).
function(gifanim_install_command name)
  file(RELATIVE_PATH libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${name})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${name}.1)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1 page)
  string(REPLACE "\"gifanim\" \"User Commands\"" "\"gifanim ${PROJECT_VERSION}\" \"User Commands\"" page "${page}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.1 "${page}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${name})
endfunction()
