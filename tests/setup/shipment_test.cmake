# One-file setups written at build time by the independent writer of the
# end-to-end tests, on a small library of the build (for the program) and on
# setup.exe itself.
set(onefile_fixtures ${CMAKE_BINARY_DIR}/fixtures/onefile)
add_custom_command(OUTPUT ${onefile_fixtures}/damaged.txt
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/onefile/make_onefiles.py ${onefile_fixtures}
          ${DIST_DIR}/setupgerman.dll ${DIST_DIR}/setup.exe ${DIST_DIR}/setupenglish.dll
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/onefile/make_onefiles.py ${CMAKE_CURRENT_SOURCE_DIR}/e2e/onefile.py
          setup languages ${DIST_DIR}/setup.exe ${DIST_DIR}/setupenglish.dll ${DIST_DIR}/setupgerman.dll
  VERBATIM)
add_custom_target(onefile_fixtures DEPENDS ${onefile_fixtures}/damaged.txt)
add_dependencies(${name} onefile_fixtures)
