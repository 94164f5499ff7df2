# Product archives made by Python's zipfile, and the English language library.
set(copy_archives ${CMAKE_BINARY_DIR}/tests/copy-archives)
add_custom_command(OUTPUT ${copy_archives}/setup.fil
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/fixtures/copy/make-archives.py ${copy_archives}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/fixtures/copy/make-archives.py
  VERBATIM)
add_custom_target(copy_archives DEPENDS ${copy_archives}/setup.fil)
add_dependencies(${name} copy_archives languages)
# Its wizard and the questions it answers want the display to themselves.
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
