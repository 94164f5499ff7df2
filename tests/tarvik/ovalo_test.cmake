# The level mask only grows and debug output cannot be switched off again:
# those tests run in processes of their own.
set_property(TEST tarvik.${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-LogLevels.*:LogDebug.*")
foreach(group LogLevels LogDebug)
  add_test(NAME tarvik.${name}.${group} COMMAND ${name} --gtest_filter=${group}.*)
  set_tests_properties(tarvik.${name}.${group} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
endforeach()
