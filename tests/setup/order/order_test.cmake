# The test reads the language libraries from dist/.
add_dependencies(${name} languages)
