# Included by CTest after the tests of tests_display are listed. The Xvfb test runs the programs as
# scripts/run trackboard starts them (port 8080, an X server of their own, this build's start
# folder): labelled "acceptance" like the timing program's, and taking the same locks.
foreach(test IN LISTS tests_display_TESTS)
  if(test MATCHES "^TrackboardXvfbTest\\.")
    set_tests_properties("${test}" PROPERTIES LABELS acceptance TIMEOUT 420
                         RESOURCE_LOCK "port8080;port50000;scriptsRun;xDisplay")
  endif()
endforeach()
