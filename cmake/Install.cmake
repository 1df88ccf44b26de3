# Included by the root CMakeLists.txt (paths are the repository root's).
# Installation: the program, its desktop entry, icons and AppStream metadata, under one id.
include(GNUInstallDirs)
set(QUORVANE_ID org.quorvane.Quorvane)
install(TARGETS Quorvane quorvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(UNIX)
  install(FILES resources/linux/${QUORVANE_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES resources/linux/${QUORVANE_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES resources/icons/hicolor/${size}x${size}/apps/${QUORVANE_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  # The licence, the changelog (compressed) and a manual page for each program, made from
  # its --help by help2man where it is installed.
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
  install(FILES resources/linux/copyright DESTINATION ${docdir})
  add_custom_command(OUTPUT changelog.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/resources/linux/changelog > changelog.gz
    DEPENDS resources/linux/changelog VERBATIM)
  set(documents changelog.gz)
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    foreach(program Quorvane quorvane-cli)
      string(TOLOWER ${program} name) # the installed name
      add_custom_command(OUTPUT ${name}.1.gz
        COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                ${HELP2MAN} -N --no-discard-stderr -n "tools for very large plain-text files"
                -o ${name}.1 $<TARGET_FILE:${program}>
        COMMAND gzip -9n -f ${name}.1
        DEPENDS ${program} VERBATIM)
      list(APPEND documents ${name}.1.gz)
      install(FILES ${CMAKE_BINARY_DIR}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
  endif()
  add_custom_target(documents ALL DEPENDS ${documents})
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${docdir})
endif()
