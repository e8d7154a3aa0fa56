# Run at install time (install(CODE) of CMakeLists.txt): the files that name the installed
# programs, written with the prefix the files are installed with (cmake --install --prefix, or
# /usr for the Debian package), then installed as the other files are (DESTDIR honoured).
set(EDI_BINDIR "${CMAKE_INSTALL_PREFIX}/${EDI_BINDIR_RELATIVE}")
set(EDI_DOCDIR "${CMAKE_INSTALL_PREFIX}/${EDI_DOCDIR_RELATIVE}")
# The system's configuration folder: /etc for the prefix /usr, as GNUInstallDirs has it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(edi_sysconfdir /etc)
else()
  set(edi_sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()

set(edi_staged "${EDI_GENERATED_DIR}/with-prefix")
file(MAKE_DIRECTORY "${edi_staged}")
configure_file("${EDI_PACKAGING_SOURCE}/edi-run.service.in" "${edi_staged}/edi-run.service" @ONLY)
configure_file("${EDI_PACKAGING_SOURCE}/edi-run.cron.in" "${edi_staged}/edi-run.cron" @ONLY)
file(INSTALL "${edi_staged}/edi-run.service" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${edi_staged}/edi-run.cron" DESTINATION "${EDI_DOCDIR}/examples")
file(INSTALL "${EDI_PACKAGING_SOURCE}/logrotate" DESTINATION "${edi_sysconfdir}/logrotate.d" RENAME edi-send)
