# The form runs in-process with the language libraries from dist/ (and the
# program's icons and picture from dist/setup.exe when it is there); it needs
# the foreground for its message boxes.
add_dependencies(${name} languages)
set_tests_properties(setup.${name} PROPERTIES RUN_SERIAL TRUE)

# Screenshot helper for scripts/order-screens: runs the order form in every
# language and saves a picture of each page as the user sees it.
add_executable(order_screens WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/setup/screens/orderscreens.cpp)
tarvik_includes(order_screens)
target_compile_options(order_screens PRIVATE "SHELL:-iquote ${CMAKE_CURRENT_SOURCE_DIR}" "SHELL:-iquote ${CMAKE_CURRENT_SOURCE_DIR}/setup")
target_link_libraries(order_screens PRIVATE setuplib)
set_target_properties(order_screens PROPERTIES EXCLUDE_FROM_ALL ON)
