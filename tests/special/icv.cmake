# End-to-end tests of the icv command, run as a process, and a test that
# installs into a temporary prefix and converts with the installed command.
add_executable(icv_command_test ${CMAKE_CURRENT_SOURCE_DIR}/icv/icv_command_test.cpp)
target_link_libraries(icv_command_test PRIVATE icvhost GTest::gtest_main icv_warnings)
target_compile_definitions(icv_command_test PRIVATE
    ICV_COMMAND="$<TARGET_FILE:icv>"
    ICV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ICV_VERSION="${PROJECT_VERSION}")
add_dependencies(icv_command_test icv)
gtest_discover_tests(icv_command_test DISCOVERY_TIMEOUT 60)

add_test(NAME icv_install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icv/install_test.sh
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${CMAKE_INSTALL_BINDIR})

# No built program or library searches the current or a relative directory.
add_test(NAME elf_runpath
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icv/runpath_test.sh ${PROJECT_BINARY_DIR})
