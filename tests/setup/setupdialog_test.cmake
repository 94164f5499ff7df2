# The frame and the cancel question come from the English language library.
add_dependencies(${name} languages)
# Focus and the question box need the foreground, which windows of test
# programs running beside this one on the same display would take.
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
