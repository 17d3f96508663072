# The allocation-failure program replaces the allocator for the whole process,
# so it is a program of its own rather than one of the test_*.cpp. Its
# forwarders run before a sanitizer runtime has set itself up, so they are
# built without instrumentation; the module stays instrumented.
add_executable(alloc_failure ${CMAKE_CURRENT_LIST_DIR}/alloc_failure.cpp)
target_link_libraries(alloc_failure PRIVATE icv_test_support)
target_compile_options(alloc_failure PRIVATE -fno-sanitize=all)
gtest_discover_tests(alloc_failure DISCOVERY_TIMEOUT 60)
