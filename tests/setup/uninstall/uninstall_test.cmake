# The temporary-copy tests start the recording child program beside the test.
add_dependencies(${name} osys_child)
# It makes and removes links on the prefix's desktop and in its start menu, which
# other programs of the test run use too.
set_tests_properties(setup.${name} PROPERTIES RESOURCE_LOCK wine-shell)
