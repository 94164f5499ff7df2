# The installer's reader checks what the writer wrote.
target_link_libraries(${name} PRIVATE setuplib)

# The same archives checked by three independent readers (Python's zipfile,
# Info-ZIP's unzip, 7-Zip) and by the installer's reader, through a driver
# program: a mixed tree, 70,000 entries, and entries and offsets above 4 GiB.
add_executable(zipdriver ${CMAKE_CURRENT_SOURCE_DIR}/pack/zipdriver.cpp)
tarvik_includes(zipdriver)
target_link_libraries(zipdriver PRIVATE packlib setuplib psapi)
foreach(case mixed many huge)
  add_test(NAME pack.zipwriter_readers_${case}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/pack/zipwriter_readers.py ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${case})
  set_tests_properties(pack.zipwriter_readers_${case} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 1800)
endforeach()
add_dependencies(${name} zipdriver)
