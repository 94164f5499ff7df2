# The English language library gives the texts.
add_dependencies(${name} languages)
# It makes and removes links on the prefix's desktop and in its start menu, which
# other programs of the test run use too; its page tests also point the shell
# folders elsewhere for a while, and Wine's shell writes them back whenever
# another program asks for a folder: it runs alone.
set_tests_properties(setup.${name} PROPERTIES RESOURCE_LOCK wine-shell RUN_SERIAL TRUE)
