# Included by CTest after the tests of tests_display are listed. The Xvfb tests run the real programs
# on an X server of their own (the first through scripts/run trackboard, this build's start folder;
# Lapwright on port 8080, Trackboard's configuration server on 8081): labelled "acceptance" like the
# timing program's, and taking the same locks.
# The entry tests (the program itself) and the tests with "Port8081" in their name take that port
# one at a time; the other tests' main windows take a free port.
foreach(test IN LISTS tests_display_TESTS)
  if(test MATCHES "^TrackboardAcceptanceTest\\.")
    # The whole road of a race on the screens: a first start, some three minutes of racing, a
    # restart of the timing program.
    set_tests_properties("${test}" PROPERTIES LABELS acceptance TIMEOUT 900
                         RESOURCE_LOCK "port8080;port8081;port50000;scriptsRun;xDisplay")
  elseif(test MATCHES "^(TrackboardXvfbTest|TrackboardPairTest|CMonitorDialogXvfbTest|LightsAndFlagsXvfbTest)\\.")
    set_tests_properties("${test}" PROPERTIES LABELS acceptance TIMEOUT 420
                         RESOURCE_LOCK "port8080;port8081;port50000;scriptsRun;xDisplay")
  elseif(test MATCHES "Port8081" OR test MATCHES "^TrackboardEntryTest\\.")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK port8081)
  endif()
endforeach()
