# The pages come from the language libraries and setup.exe (bitmap, licence texts) of dist/.
add_dependencies(${name} languages setup)
# Message boxes must become the foreground window.
set_tests_properties(${area}.${name} PROPERTIES RUN_SERIAL ON)
