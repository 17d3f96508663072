# The host library's CMake package and pkg-config file. Neither names the
# install prefix: the package's imported target is placed by CMake relative
# to the package file, and the pkg-config file derives its prefix from
# ${pcfiledir}, so an installed tree still works when it is moved.
include(CMakePackageConfigHelpers)
set(icvhost_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/icvhost)

install(EXPORT icvhost-targets
    NAMESPACE icvhost::
    FILE icvhost-targets.cmake
    DESTINATION ${icvhost_package_dir})
configure_package_config_file(icvhost-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/icvhost-config.cmake
    INSTALL_DESTINATION ${icvhost_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/icvhost-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/icvhost-config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/icvhost-config-version.cmake
    DESTINATION ${icvhost_package_dir})

# The way up from the pkg-config directory to the prefix, e.g. "../..".
file(RELATIVE_PATH icvhost_pc_to_prefix
    /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" icvhost_pc_to_prefix "${icvhost_pc_to_prefix}")
configure_file(icvhost.pc.in ${CMAKE_CURRENT_BINARY_DIR}/icvhost.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icvhost.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
