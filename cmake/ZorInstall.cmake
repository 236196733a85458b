# What `cmake --install <build> [--prefix P]` puts where (DESTDIR works as
# usual). The installed tree holds nothing of the build folder: copies of
# the sources' files and of what the build made, the program stripped of its
# debug information (which names the build's folders). Every file installed
# is listed in install_manifest.txt, so removing those files uninstalls the
# game.
#
#   P/bin/zor                                   the program
#   P/share/zor/zor.ini, zor.png                its settings and window icon
#   P/share/zor/data/                           the bundled world
#
# (bin/ is CMAKE_INSTALL_BINDIR, share/zor/ ZOR_FILES_DIR; the Debian
# package has games/ and share/games/zor/.)
#   P/share/applications/<id>.desktop           the menu entry
#   P/share/icons/hicolor/<n>x<n>/apps/<id>.png its icon, 16 to 256 pixels
#   P/share/metainfo/<id>.metainfo.xml          AppStream data
#   P/share/man/man6/zor.6.gz                   the manual page
#   P/share/doc/zor/                            worlds.md, the example world,
#                                               copyright, changelog.gz

install(TARGETS zor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# An install holds no debug information: it names the build's folders.
install(CODE "
  set(zor_program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:zor>\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${zor_program}\"
                  RESULT_VARIABLE zor_strip)
  if(NOT zor_strip EQUAL 0)
    message(FATAL_ERROR \"can't strip \${zor_program}\")
  endif()")

# The program's own files, laid out as in the build folder: the ini files
# of data/ beside the data folder (the build links them beside the program).
file(GLOB zor_data_inis ${CMAKE_SOURCE_DIR}/data/*.ini)
install(FILES ${zor_data_inis} ${ZOR_WINDOW_ICON} DESTINATION ${ZOR_FILES_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${ZOR_FILES_DIR}/data
  PATTERN "*.ini" EXCLUDE)

# The menu entry starts the installed program by its full path, which only
# the install knows (--prefix may differ from the configured prefix): it is
# written as the install runs.
set(zor_desktop_in ${CMAKE_SOURCE_DIR}/dist/zor.desktop.in)
set(zor_desktop_out ${CMAKE_BINARY_DIR}/dist/install/${ZOR_APP_ID}.desktop)
install(CODE "
  set(zor_bindir \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${zor_bindir}\")
    set(zor_bindir \"\${CMAKE_INSTALL_PREFIX}/\${zor_bindir}\")
  endif()
  set(ZOR_EXEC \"\${zor_bindir}/$<TARGET_FILE_NAME:zor>\")
  set(ZOR_APP_ID \"${ZOR_APP_ID}\")
  configure_file(\"${zor_desktop_in}\" \"${zor_desktop_out}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"${zor_desktop_out}\")")

foreach(size IN LISTS ZOR_ICON_SIZES)
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/${ZOR_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The AppStream data, the manual page and the changelog name the version
# and the day of the build, as `zor --version` does: written at each build,
# changed only on a new day.
set(zor_dist ${CMAKE_BINARY_DIR}/dist)
set(zor_dist_files ${zor_dist}/${ZOR_APP_ID}.metainfo.xml ${zor_dist}/zor.6.gz ${zor_dist}/changelog.gz)
add_custom_target(zor_dist_files ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${zor_dist} -DVERSION=${PROJECT_VERSION}
          -DAPP_ID=${ZOR_APP_ID} "-DMAINTAINER=${ZOR_PACKAGE_MAINTAINER}" -DFILES_DIR=${ZOR_FILES_DIR}
          -DDOC_DIR=${CMAKE_INSTALL_DOCDIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/ZorDistFiles.cmake
  BYPRODUCTS ${zor_dist_files}
  COMMENT "Writing the AppStream data, the manual page and the changelog"
  VERBATIM)
install(FILES ${zor_dist}/${ZOR_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${zor_dist}/zor.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/docs/worlds.md ${CMAKE_SOURCE_DIR}/dist/copyright ${zor_dist}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/example-world DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The game in the build folder shows its icon too, and a build of the
# program alone (scripts/play.sh's) has all its install needs.
add_dependencies(zor zor_icons zor_dist_files)
