# The level mask only grows and debug output cannot be switched off again:
# those tests run in processes of their own. The key switches hold Ctrl and
# Shift down for the whole display, so nothing else runs beside them.
set_property(TEST tarvik.${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-LogLevels.*:LogDebug.*:LogHotkeys.*")
foreach(group LogLevels LogDebug LogHotkeys)
  add_test(NAME tarvik.${name}.${group} COMMAND ${name} --gtest_filter=${group}.*)
  set_tests_properties(tarvik.${name}.${group} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
endforeach()
set_tests_properties(tarvik.${name}.LogHotkeys PROPERTIES RUN_SERIAL TRUE)
