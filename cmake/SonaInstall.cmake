include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES include/sona.h include/sona_codecs.h include/sona.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
get_property(with_rtp GLOBAL PROPERTY SONA_WITH_RTP)
if(with_rtp)
  install(FILES include/sona_rtp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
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

# sona.pc finds its prefix from its own place (pkg-config's ${pcfiledir}),
# so it is right for whatever prefix the package is installed into. Absolute
# library or header directories are written as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
  set(pc_libdir "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(pc_includedir "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(pc_prefix "\${pcfiledir}/${up}")
  set(pc_libdir "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
get_property(pc_codec_packages GLOBAL PROPERTY SONA_CODEC_PKG_CONFIG)
list(JOIN pc_codec_packages " " pc_codec_requires)
if(pc_codec_requires)
  string(PREPEND pc_codec_requires " ")
endif()
configure_file(cmake/sona.pc.in ${CMAKE_CURRENT_BINARY_DIR}/sona.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/sona.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
