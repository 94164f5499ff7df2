# The questions come from the English language library in dist/; the message
# boxes must become the foreground window, which windows of test programs
# running beside this one would take from them.
add_dependencies(${name} languages)
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
