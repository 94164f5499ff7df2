# The temporary-copy tests start the recording child program beside the test.
add_dependencies(${name} osys_child)
