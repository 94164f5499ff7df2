# The pages come from the language libraries and setup.exe (bitmap, licence texts) of dist/.
add_dependencies(${name} languages setup)
# Message boxes must become the foreground window; the licence is printed through the
# private print server of the printing tests (fixture "cups").
set(print_dir ${CMAKE_BINARY_DIR}/print)
set_tests_properties(${area}.${name} PROPERTIES FIXTURES_REQUIRED "wine;cups"
  ENVIRONMENT "TARVIK_SOURCE=${CMAKE_SOURCE_DIR};TARVIK_BUILD=${CMAKE_BINARY_DIR};CUPS_SERVER=${print_dir}/cups.sock;TARVIK_PRINT=${print_dir}"
  RESOURCE_LOCK wine-printers RUN_SERIAL TRUE)
