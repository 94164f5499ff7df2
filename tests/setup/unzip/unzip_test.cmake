# Archives made at build time by independent tools (Python's zipfile, Info-ZIP's
# zip), and the English language library for the overwrite question.
set(zip_fixtures ${CMAKE_BINARY_DIR}/fixtures/zip)
add_custom_command(OUTPUT ${zip_fixtures}/made
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/zip/make_archives.py ${zip_fixtures}
  COMMAND ${CMAKE_COMMAND} -E touch ${zip_fixtures}/made
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/zip/make_archives.py
  VERBATIM)
add_custom_target(zip_fixtures DEPENDS ${zip_fixtures}/made)
add_dependencies(${name} zip_fixtures languages)
target_link_libraries(${name} PRIVATE z)
# The overwrite question is a message box that must become the foreground window.
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
