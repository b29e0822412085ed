# Installing a program: every program the project ships goes through zyl_install_program, so
# that each one lands in the binary directory with its manual page beside it. A program without
# a page in man/ stops configure.
#
#   zyl_install_program(vantrel-send)   # installs bin/vantrel-send and man1/vantrel-send.1
function(zyl_install_program target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "zyl_install_program: no target named ${target}")
  endif()
  set(page ${PROJECT_SOURCE_DIR}/man/${target}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "zyl_install_program: ${target} has no manual page (expected ${page})")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
