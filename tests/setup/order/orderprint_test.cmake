# Prints through the private print server of the printing tests (fixture "cups").
add_dependencies(${name} languages)
set(print_dir ${CMAKE_BINARY_DIR}/print)
set_tests_properties(setup.${name} PROPERTIES FIXTURES_REQUIRED "wine;cups"
  ENVIRONMENT "TARVIK_SOURCE=${CMAKE_SOURCE_DIR};TARVIK_BUILD=${CMAKE_BINARY_DIR};CUPS_SERVER=${print_dir}/cups.sock;TARVIK_PRINT=${print_dir}"
  RESOURCE_LOCK wine-printers RUN_SERIAL TRUE)
