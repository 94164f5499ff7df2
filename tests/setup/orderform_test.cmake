# The form runs in-process with the language libraries from dist/ (and the
# program's icons and picture from dist/setup.exe when it is there); it needs
# the foreground for its message boxes.
add_dependencies(${name} languages)
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
