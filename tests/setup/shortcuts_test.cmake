# The English language library gives the texts.
add_dependencies(${name} languages)
# It makes and removes links on the prefix's desktop and in its start menu, which
# other programs of the test run use too.
set_tests_properties(setup.${name} PROPERTIES RESOURCE_LOCK wine-shell)
