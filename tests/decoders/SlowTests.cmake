# Included by CTest after the tests of tests_decoders are listed: tests with "Slow" in their
# name run on a driver's real time-outs and are labelled slow.
foreach(test IN LISTS tests_decoders_TESTS)
  if(test MATCHES "Slow")
    set_tests_properties("${test}" PROPERTIES LABELS slow)
  endif()
endforeach()
