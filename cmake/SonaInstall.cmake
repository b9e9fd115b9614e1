include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES include/sona.h include/sona_codecs.h include/sona.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS sona_shared sona_static EXPORT SonaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT SonaTargets NAMESPACE Sona:: FILE SonaTargets.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sona)
configure_package_config_file(cmake/SonaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/SonaConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sona)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SonaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SonaConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/SonaConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Sona)

configure_file(cmake/sona.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sona.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sona.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
