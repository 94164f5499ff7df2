# The message boxes must become the foreground window, which windows of test programs
# running beside this one on the same display would take from them.
set_tests_properties(tarvik.${name} PROPERTIES RUN_SERIAL TRUE)
