# The window and what a desktop needs to offer it: the desktop entry, the icon (SVG, and the
# PNGs scripts/make-icons.sh renders from it) and the AppStream metainfo, all named after the
# application's id org.voftp.Client.
install(TARGETS voftp-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(page ${PROJECT_BINARY_DIR}/packaging/voftp-client.1)
add_custom_command(OUTPUT ${page}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${packaging}/voftp-client.1 ${page}
  COMMAND gzip -9nf ${page}
  DEPENDS ${packaging}/voftp-client.1
  VERBATIM)
add_custom_target(voftp_client_man_page ALL DEPENDS ${page}.gz)
install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(FILES ${packaging}/org.voftp.Client.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${packaging}/icons/org.voftp.Client.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
foreach(size 48 64 128 256)
  install(FILES ${packaging}/icons/${size}x${size}/org.voftp.Client.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT client)
endforeach()
configure_file(${packaging}/org.voftp.Client.metainfo.xml ${PROJECT_BINARY_DIR}/packaging/org.voftp.Client.metainfo.xml
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.voftp.Client.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT client)
