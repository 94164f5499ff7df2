# F1 is pressed as real input to the foreground dialog, which windows of test
# programs running beside this one on the same display would take.
set_tests_properties(tarvik.${name} PROPERTIES RUN_SERIAL TRUE)
