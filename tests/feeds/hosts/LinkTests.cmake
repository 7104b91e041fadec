# Included by CTest after the tests of tests_feeds are listed.
foreach(test IN LISTS tests_feeds_TESTS)
  if(test MATCHES "Port8080")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK port8080)
  endif()
  if(test MATCHES "Slow")
    set_tests_properties("${test}" PROPERTIES LABELS slow)
  endif()
endforeach()
