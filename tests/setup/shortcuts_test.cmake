# The English language library gives the texts.
add_dependencies(${name} languages)
# The page tests point the shell folders elsewhere for a while; Wine's shell
# writes them back whenever another program asks for a folder.
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)
