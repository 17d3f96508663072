# Every lead byte before every ASCII byte, through every way in (the module's
# entry points, the icv command, the bridge), against the C library's EUC-CN
# and Python's gb2312 codec. A program of its own: it runs the command, the C
# library's iconv command and Python, and it points the C library at the
# bridge before its first iconv_open.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(lead_byte_sweep ${CMAKE_CURRENT_LIST_DIR}/lead_byte_sweep.cpp)
target_link_libraries(lead_byte_sweep PRIVATE icv_test_support)
target_compile_definitions(lead_byte_sweep PRIVATE
    ICV_COMMAND="$<TARGET_FILE:icv>"
    ICV_PYTHON="${Python3_EXECUTABLE}"
    ICV_CODEC_ORACLE="${CMAKE_CURRENT_LIST_DIR}/gb2312_codec_outcomes.py")
add_dependencies(lead_byte_sweep icv utf8_gb2312)
if(TARGET icv_gconv_bridge)
    target_compile_definitions(lead_byte_sweep PRIVATE
        ICV_GCONV_DIR="$<TARGET_FILE_DIR:icv_gconv_bridge>")
    add_dependencies(lead_byte_sweep icv_gconv_bridge)
endif()
gtest_discover_tests(lead_byte_sweep DISCOVERY_TIMEOUT 60)
