# The one-way fallbacks of the UTF-8 to GB2312 direction through every way in:
# the reverse module's entry points, the icv command and the bridge. A program
# of its own: it runs the command, and it points the C library at the bridge
# before its first iconv_open.
add_executable(reverse_fallbacks ${CMAKE_CURRENT_LIST_DIR}/reverse_fallbacks.cpp)
target_link_libraries(reverse_fallbacks PRIVATE icv_reverse_test_support)
target_compile_definitions(reverse_fallbacks PRIVATE ICV_COMMAND="$<TARGET_FILE:icv>")
add_dependencies(reverse_fallbacks icv gb2312_utf8)
if(TARGET icv_gconv_bridge)
    target_compile_definitions(reverse_fallbacks PRIVATE
        ICV_GCONV_DIR="$<TARGET_FILE_DIR:icv_gconv_bridge>")
    add_dependencies(reverse_fallbacks icv_gconv_bridge)
endif()
gtest_discover_tests(reverse_fallbacks DISCOVERY_TIMEOUT 60)
