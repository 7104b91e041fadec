# Included by CTest after the tests of tests_display are listed. The Xvfb tests run the real programs
# on an X server of their own (the first through scripts/run trackboard, this build's start folder;
# Lapwright on port 8080, Trackboard's configuration server on 8081): labelled "acceptance" like the
# timing program's, and taking the same locks.
foreach(test IN LISTS tests_display_TESTS)
  if(test MATCHES "^(TrackboardXvfbTest|CMonitorDialogXvfbTest)\\.")
    set_tests_properties("${test}" PROPERTIES LABELS acceptance TIMEOUT 420
                         RESOURCE_LOCK "port8080;port50000;scriptsRun;xDisplay")
  endif()
endforeach()
