# End-to-end tests of the icv command, run as a process, and a test that
# installs into a temporary prefix and converts with the installed command.
# The command tests also use the host tests' stand-in modules (host.cmake) and
# a preloadable library that makes one allocation fail.
add_library(icv_fail_alloc MODULE ${CMAKE_CURRENT_SOURCE_DIR}/icv/fail_alloc.cpp)
set_target_properties(icv_fail_alloc PROPERTIES PREFIX "")
target_compile_options(icv_fail_alloc PRIVATE -fno-sanitize=all)
target_link_libraries(icv_fail_alloc PRIVATE icv_warnings)

add_executable(icv_command_test ${CMAKE_CURRENT_SOURCE_DIR}/icv/icv_command_test.cpp)
target_link_libraries(icv_command_test PRIVATE icvhost GTest::gtest_main icv_warnings)
target_include_directories(icv_command_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(icv_command_test PRIVATE
    ICV_COMMAND="$<TARGET_FILE:icv>"
    ICV_MODULE_PATH="$<TARGET_FILE:gb2312_utf8>"
    ICV_FAIL_ALLOC="$<TARGET_FILE:icv_fail_alloc>"
    ICV_FAKE_MODULES_DIR="${icv_fake_modules_dir}"
    ICV_SANITIZER_OWNS_ALLOCATOR=$<BOOL:${ICV_SANITIZED}>
    ICV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ICV_VERSION="${PROJECT_VERSION}")
add_dependencies(icv_command_test icv icv_fail_alloc fake_module_good fake_module_version2
                 fake_module_open_fails)
gtest_discover_tests(icv_command_test DISCOVERY_TIMEOUT 60)

add_test(NAME icv_install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icv/install_test.sh
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_BINDIR}
            ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_MANDIR} "$<CONFIG>")
# The consumer programs are built as this tree is (-m32, sanitizers).
set_tests_properties(icv_install PROPERTIES ENVIRONMENT
    "CC=${CMAKE_C_COMPILER};CFLAGS=${CMAKE_C_FLAGS};LDFLAGS=${CMAKE_EXE_LINKER_FLAGS};CMAKE_GENERATOR=${CMAKE_GENERATOR}")

# The manual page describes what `icv --help` lists and renders cleanly.
foreach(mode options renders)
    add_test(NAME icv_man_page_${mode}
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icv/man_page_test.sh
                ${mode} $<TARGET_FILE:icv> ${PROJECT_SOURCE_DIR}/tools/icv.1)
endforeach()
set_tests_properties(icv_man_page_renders PROPERTIES SKIP_RETURN_CODE 77)

# No built program or library searches the current or a relative directory.
add_test(NAME elf_runpath
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icv/runpath_test.sh ${PROJECT_BINARY_DIR})
