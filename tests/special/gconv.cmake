# The bridge to the C library's converter framework has its tests in
# tests/gconv/, built where the bridge is.
if(TARGET icv_gconv_bridge)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../gconv ${CMAKE_CURRENT_BINARY_DIR}/gconv)
endif()
