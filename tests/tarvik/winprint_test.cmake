# A private print server with one file-device queue for the duration of the test.
set(print_dir ${CMAKE_BINARY_DIR}/print)
add_test(NAME tarvik.winprint_test.cups.start COMMAND ${CMAKE_SOURCE_DIR}/tests/print/cups-start ${print_dir})
add_test(NAME tarvik.winprint_test.cups.stop COMMAND ${CMAKE_SOURCE_DIR}/tests/print/cups-stop ${print_dir})
set_tests_properties(tarvik.winprint_test.cups.start PROPERTIES FIXTURES_SETUP cups TIMEOUT 60)
set_tests_properties(tarvik.winprint_test.cups.stop PROPERTIES FIXTURES_CLEANUP cups)
set_tests_properties(tarvik.${name} PROPERTIES FIXTURES_REQUIRED "wine;cups"
  ENVIRONMENT "TARVIK_SOURCE=${CMAKE_SOURCE_DIR};TARVIK_BUILD=${CMAKE_BINARY_DIR};CUPS_SERVER=${print_dir}/cups.sock;TARVIK_PRINT=${print_dir};GTEST_FILTER=-NoPrinter.*")
# Every Wine process that loads the spooler refreshes the prefix's printer list from the
# print server it sees, and one without CUPS_SERVER forgets TestPrinter: print alone.
set_tests_properties(tarvik.${name} PROPERTIES RESOURCE_LOCK wine-printers RUN_SERIAL TRUE)
# Without a reachable server Wine lists no printer (and forgets the queue it had listed).
add_test(NAME tarvik.${name}.noprinter COMMAND ${name} --gtest_filter=NoPrinter.*)
set_tests_properties(tarvik.${name}.noprinter PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120
  RESOURCE_LOCK wine-printers DEPENDS tarvik.${name}
  ENVIRONMENT "TARVIK_SOURCE=${CMAKE_SOURCE_DIR};TARVIK_BUILD=${CMAKE_BINARY_DIR};CUPS_SERVER=${print_dir}/absent.sock")
