# The test reads the language libraries from dist/.
add_dependencies(${name} languages)

# Pictures of the order form's pages in every language, for looking over
# their layout: lang_order_screens DISTDIR OUTDIR (see order_screens.cpp).
add_executable(lang_order_screens WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/setup/order_screens/order_screens.cpp)
tarvik_includes(lang_order_screens)
target_link_libraries(lang_order_screens PRIVATE gdi32 user32 comctl32)
set_target_properties(lang_order_screens PROPERTIES EXCLUDE_FROM_ALL ON)
