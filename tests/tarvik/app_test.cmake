# A resource-only library that the language-library tests copy under the
# names they need.
set(app_lang_dll ${CMAKE_CURRENT_BINARY_DIR}/app_test_lang.dll)
add_resource_library(${name} ${CMAKE_SOURCE_DIR}/tests/fixtures/app/english.rc ${app_lang_dll})
set_property(TEST tarvik.${name} APPEND PROPERTY ENVIRONMENT "APP_TEST_LANGDLL=${app_lang_dll}")
# The whole start-up runs once in a process of its own: it changes the library
# search and releases the string pool at its end.
set_property(TEST tarvik.${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-AppWinMain.*")
add_test(NAME tarvik.${name}.winmain COMMAND ${name} --gtest_filter=AppWinMain.* /LOGIT:app_winmain.log "-STARTDELAY" 0)
set_tests_properties(tarvik.${name}.winmain PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120
  ENVIRONMENT "APP_TEST_LANGDLL=${app_lang_dll}")
