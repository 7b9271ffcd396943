# cmake --install: the live program with the resource library it loads from
# its own folder (libexec/korvel; it keeps its Logs, cache and temp folders
# there too), a link to it in bin, and a desktop entry. The main client
# starts the live program with its launch line and the cookie on standard
# input, so the entry stays out of the menus. Paths are taken at install
# time, so --prefix and DESTDIR hold.
include(GNUInstallDirs)

set(korvel_program_dir ${CMAKE_INSTALL_LIBEXECDIR}/korvel)
install(TARGETS KorvelLive RUNTIME DESTINATION ${korvel_program_dir})
install(TARGETS KorvelRes LIBRARY DESTINATION ${korvel_program_dir})
install(FILES ${KORVEL_RESOURCE_PACK} DESTINATION ${korvel_program_dir})
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(bin \"\${prefix}/${CMAKE_INSTALL_BINDIR}\")
  file(RELATIVE_PATH target \"\${bin}\" \"\${prefix}/${korvel_program_dir}/KorvelLive\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${bin}\")
  file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${bin}/KorvelLive\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${bin}/KorvelLive -> \${target}\")
  file(READ \"${PROJECT_SOURCE_DIR}/cmake/korvel-live.desktop.in\" entry)
  string(REPLACE \"@BINDIR@\" \"\${bin}\" entry \"\${entry}\")
  set(apps \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(MAKE_DIRECTORY \"\${apps}\")
  file(WRITE \"\${apps}/korvel-live.desktop\" \"\${entry}\")
  message(STATUS \"Installing: \${apps}/korvel-live.desktop\")
")
