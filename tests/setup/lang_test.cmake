# The test reads the language libraries and setup.exe from dist/.
add_dependencies(${name} languages setup)

# Screenshot helper for scripts/screens: shows every template of every
# language the way the program shows it and saves a picture of each.
add_executable(lang_screens WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/setup/screens/screens.cpp)
tarvik_includes(lang_screens)
target_link_libraries(lang_screens PRIVATE gdi32 user32 comctl32)
set_target_properties(lang_screens PROPERTIES EXCLUDE_FROM_ALL ON)
