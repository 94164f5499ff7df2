# Loopback SMTP servers of the mail tests, in a folder of this program's own.
set(ordermail_dir ${CMAKE_BINARY_DIR}/ordermail)
add_test(NAME setup.${name}.smtp.start COMMAND ${CMAKE_SOURCE_DIR}/tests/mail/smtp-start ${ordermail_dir})
add_test(NAME setup.${name}.smtp.stop COMMAND ${CMAKE_SOURCE_DIR}/tests/mail/smtp-stop ${ordermail_dir})
set_tests_properties(setup.${name}.smtp.start PROPERTIES FIXTURES_SETUP ordersmtp TIMEOUT 60)
set_tests_properties(setup.${name}.smtp.stop PROPERTIES FIXTURES_CLEANUP ordersmtp)
add_dependencies(${name} languages)
set_tests_properties(setup.${name} PROPERTIES FIXTURES_REQUIRED "wine;ordersmtp" RUN_SERIAL TRUE
  ENVIRONMENT "TARVIK_SOURCE=${CMAKE_SOURCE_DIR};TARVIK_BUILD=${CMAKE_BINARY_DIR};TARVIK_MAIL=${ordermail_dir}")
