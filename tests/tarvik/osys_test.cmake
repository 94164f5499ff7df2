# The child program that the program-start tests run; it lies beside the test.
add_executable(osys_child ${CMAKE_SOURCE_DIR}/tests/fixtures/osys/osys_child.cpp)
tarvik_includes(osys_child)
target_link_libraries(osys_child PRIVATE tarvik)
set_target_properties(osys_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(${name} osys_child)
