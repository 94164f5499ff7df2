# The test reads the language libraries and setup.exe (its built-in licence texts) from dist/.
add_dependencies(${name} languages setup)
