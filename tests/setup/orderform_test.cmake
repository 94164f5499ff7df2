# The form runs in-process with the language libraries and setup.exe's pictures
# from dist/; it needs the foreground for its message boxes.
add_dependencies(${name} languages setup)
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
