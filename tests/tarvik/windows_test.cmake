# A resource-only library beside the test program, standing in for a language library.
set(uitest_lib_rc ${CMAKE_CURRENT_SOURCE_DIR}/tarvik/windows_test_lib.rc)
set(uitest_lib_obj ${CMAKE_CURRENT_BINARY_DIR}/windows_test_lib.o)
set(uitest_lib_dll ${CMAKE_CURRENT_BINARY_DIR}/windows_test_lib.dll)
add_custom_command(OUTPUT ${uitest_lib_dll}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${uitest_lib_rc} -o ${uitest_lib_obj}
  COMMAND ${CMAKE_C_COMPILER} -shared -nostdlib -s -Wl,--entry=0 -o ${uitest_lib_dll} ${uitest_lib_obj}
  DEPENDS ${uitest_lib_rc}
  VERBATIM)
add_custom_target(${name}_lib DEPENDS ${uitest_lib_dll})
add_dependencies(${name} ${name}_lib)
# Focus and keyboard tests need the foreground, which windows of test programs
# running beside this one on the same display would take.
set_tests_properties(tarvik.${name} PROPERTIES RUN_SERIAL TRUE)
