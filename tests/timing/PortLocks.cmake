# Included by CTest after the tests of tests_timing are listed: tests with "Port8080" or
# "Port50000" in their name take that fixed port and run one at a time with the other tests
# that take it. Two form and settings tests turn the RMonitor switch on along the way and take
# port 50000 too; the settings one turns the web server's switch on as well and takes port 8080. The tests of scripts/run take turns as well. The acceptance tests (the program as
# scripts/run starts it, on ports 8080 and 50000 and an X server of its own) carry the label "acceptance":
# scripts/test leaves them out of the main run and runs them after it, one at a time.
set(lw_rmonitor_on_the_way "OptionsAreEnabledByTheirSwitchAndKeepTheirStateWhileDisabled"
                           "SavedStoreReadsBackInPythonAndInANewWindow")
foreach(test IN LISTS tests_timing_TESTS)
  set(locks "")
  if(test MATCHES "Port8080" OR test MATCHES "SavedStoreReadsBackInPythonAndInANewWindow$")
    list(APPEND locks port8080)
  endif()
  if(test MATCHES "Port50000")
    list(APPEND locks port50000)
  else()
    foreach(name IN LISTS lw_rmonitor_on_the_way)
      if(test MATCHES "${name}$")
        list(APPEND locks port50000)
      endif()
    endforeach()
  endif()
  # scripts/run builds in this build folder and writes its start folder.
  if(test MATCHES "ScriptsRun")
    list(APPEND locks scriptsRun)
  endif()
  # Tests with ".Slow" wait a real timer of several seconds.
  if(test MATCHES "\\.Slow")
    set_tests_properties("${test}" PROPERTIES LABELS slow)
  endif()
  # The program itself under an X server of its own: a sanitizer build on a loaded machine
  # takes a minute or more to start and as long to end, and these tests wait for both.
  if(test MATCHES "Xvfb")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 600)
  endif()
  if(test MATCHES "^LapwrightAcceptanceTest\\.")
    list(APPEND locks port8080 port50000 scriptsRun xDisplay)
    set_tests_properties("${test}" PROPERTIES LABELS acceptance TIMEOUT 420)
  endif()
  if(locks)
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endforeach()
