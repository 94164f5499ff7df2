# A resource-only library beside the test program, standing in for a language library.
add_resource_library(${name} ${CMAKE_CURRENT_SOURCE_DIR}/tarvik/windows_test_lib.rc
                     ${CMAKE_CURRENT_BINARY_DIR}/windows_test_lib.dll)
# Focus and keyboard tests need the foreground, which windows of test programs
# running beside this one on the same display would take.
set_tests_properties(tarvik.${name} PROPERTIES RUN_SERIAL TRUE)
