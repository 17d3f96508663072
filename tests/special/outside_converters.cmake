# Programs that hold the modules against converters outside them: they run
# the icv command, and they reach the bridge through the C library's iconv(3)
# with GCONV_PATH at the bridge's folder, set before their first iconv_open.
#  - lead_byte_sweep: every lead byte before every ASCII byte through the
#    module's entry points, the command and the bridge, against the C
#    library's EUC-CN and Python's gb2312 codec;
#  - reverse_fallbacks: the one-way fallbacks of the reverse direction
#    through the reverse module's entry points, the command and the bridge.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_executable(lead_byte_sweep ${CMAKE_CURRENT_LIST_DIR}/lead_byte_sweep.cpp)
target_link_libraries(lead_byte_sweep PRIVATE icv_test_support)
target_compile_definitions(lead_byte_sweep PRIVATE
    ICV_PYTHON="${Python3_EXECUTABLE}"
    ICV_CODEC_ORACLE="${CMAKE_CURRENT_LIST_DIR}/gb2312_codec_outcomes.py")
add_executable(reverse_fallbacks ${CMAKE_CURRENT_LIST_DIR}/reverse_fallbacks.cpp)
target_link_libraries(reverse_fallbacks PRIVATE icv_reverse_test_support)
foreach(program lead_byte_sweep reverse_fallbacks)
    target_compile_definitions(${program} PRIVATE ICV_COMMAND="$<TARGET_FILE:icv>")
    add_dependencies(${program} icv gb2312_utf8 utf8_gb2312)
    if(TARGET icv_gconv_bridge)
        target_compile_definitions(${program} PRIVATE
            ICV_GCONV_DIR="$<TARGET_FILE_DIR:icv_gconv_bridge>")
        add_dependencies(${program} icv_gconv_bridge)
    endif()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60)
endforeach()
