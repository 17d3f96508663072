# End-to-end tests of the icv command, run as a process, and a test that
# installs into a temporary prefix and converts with the installed command.
add_executable(icv_command_test ${CMAKE_CURRENT_SOURCE_DIR}/icv/icv_command_test.cpp)
target_link_libraries(icv_command_test PRIVATE icvhost GTest::gtest_main icv_warnings)
target_include_directories(icv_command_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_compile_definitions(icv_command_test PRIVATE
    ICV_COMMAND="$<TARGET_FILE:icv>"
    ICV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ICV_VERSION="${PROJECT_VERSION}")
add_dependencies(icv_command_test icv)
gtest_discover_tests(icv_command_test DISCOVERY_TIMEOUT 60)

add_test(NAME icv_install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icv/install_test.sh
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_BINDIR}
            ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_MANDIR})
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
