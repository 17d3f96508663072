# The host layer's tests (tests/test_host*.cpp, built by the glob above) also
# link the host library, and get three stand-in modules in directories of their
# own: one the host accepts, one with the wrong _lib_version, one without
# _icv_iconvctl, one whose open fails without setting errno.
find_package(Threads REQUIRED)
set(icv_fake_modules_dir ${CMAKE_CURRENT_BINARY_DIR}/fake_modules)
foreach(variant good version2 no_ctl open_fails)
    add_library(fake_module_${variant} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/host/fake_module.cpp)
    set_target_properties(fake_module_${variant} PROPERTIES CXX_VISIBILITY_PRESET hidden)
    icv_name_module(fake_module_${variant} GB2312%UTF-8 ${icv_fake_modules_dir}/${variant})
    target_link_libraries(fake_module_${variant} PRIVATE icv_warnings)
endforeach()
target_compile_definitions(fake_module_good PRIVATE FAKE_LIB_VERSION=1)
target_compile_definitions(fake_module_version2 PRIVATE FAKE_LIB_VERSION=2)
target_compile_definitions(fake_module_no_ctl PRIVATE FAKE_LIB_VERSION=1 FAKE_WITHOUT_ICONVCTL)
target_compile_definitions(fake_module_open_fails PRIVATE FAKE_LIB_VERSION=1 FAKE_OPEN_FAILS)

file(GLOB icv_host_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_host*.cpp)
foreach(source ${icv_host_tests})
    get_filename_component(name ${source} NAME_WE)
    target_link_libraries(${name} PRIVATE icvhost Threads::Threads)
    target_compile_definitions(${name} PRIVATE ICV_FAKE_MODULES_DIR="${icv_fake_modules_dir}")
    add_dependencies(${name} fake_module_good fake_module_version2 fake_module_no_ctl
                     fake_module_open_fails)
endforeach()
