# Included by CTest after the tests of tests_decoders are listed.
foreach(test IN LISTS tests_decoders_TESTS)
  if(test MATCHES "Slow")
    set_tests_properties("${test}" PROPERTIES LABELS slow)
  endif()
endforeach()
