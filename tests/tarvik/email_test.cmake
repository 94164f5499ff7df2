# Loopback SMTP servers (plain, STARTTLS with a trusted, an unknown and a
# misnamed certificate) for the duration of the mail tests.
set(mail_dir ${CMAKE_BINARY_DIR}/mail)
add_test(NAME tarvik.email_test.smtp.start COMMAND ${CMAKE_SOURCE_DIR}/tests/mail/smtp-start ${mail_dir})
add_test(NAME tarvik.email_test.smtp.stop COMMAND ${CMAKE_SOURCE_DIR}/tests/mail/smtp-stop ${mail_dir})
set_tests_properties(tarvik.email_test.smtp.start PROPERTIES FIXTURES_SETUP smtp TIMEOUT 60)
set_tests_properties(tarvik.email_test.smtp.stop PROPERTIES FIXTURES_CLEANUP smtp)
# The mail dialog comes from the language libraries.
add_dependencies(${name} languages)
set(mail_env "TARVIK_SOURCE=${CMAKE_SOURCE_DIR};TARVIK_BUILD=${CMAKE_BINARY_DIR};TARVIK_MAIL=${mail_dir}")
set_tests_properties(tarvik.${name} PROPERTIES FIXTURES_REQUIRED "wine;smtp"
  ENVIRONMENT "${mail_env};GTEST_FILTER=-MailLog.*")
# Logging on every category only grows the level mask: in a process of its own.
add_test(NAME tarvik.${name}.MailLog COMMAND ${name} --gtest_filter=MailLog.*)
set_tests_properties(tarvik.${name}.MailLog PROPERTIES FIXTURES_REQUIRED "wine;smtp" TIMEOUT 300
  ENVIRONMENT "${mail_env}")
