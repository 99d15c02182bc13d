# Install rules and the package files of blockpuzzle.
#
#   cmake --install build --prefix P
#
# puts into P:
#   include/blockpuzzle/platform/*.h, include/blockpuzzle/datastream/*.h   (the core's headers)
#   lib/libbp_platform.a, lib/libbp_datastream.a
#   lib/cmake/blockpuzzle/   blockpuzzleConfig.cmake, ...ConfigVersion.cmake and the exported
#                            targets blockpuzzle::platform and blockpuzzle::datastream
#   lib/pkgconfig/blockpuzzle-datastream.pc
# and, as the component "window", the SDL2 + OpenGL layer for games: blockpuzzle::window with
# include/blockpuzzle/platform/gl/*.h and lib/libbp_platform_gl.a. Nothing of the core needs or
# names SDL, GL or X; `--component datastream` installs the core alone.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/blockpuzzle)
set(BP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/blockpuzzle)

set_target_properties(bp_platform PROPERTIES EXPORT_NAME platform)
set_target_properties(bp_datastream PROPERTIES EXPORT_NAME datastream)

# ---- the core: platform and data streams ----

install(TARGETS bp_platform bp_datastream
  EXPORT blockpuzzleCoreTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT datastream)
# Every header of the two directories, found when installing; platform/gl and platform/testing
# are not part of the core.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/
  DESTINATION ${BP_INSTALL_INCLUDEDIR}/platform COMPONENT datastream
  FILES_MATCHING PATTERN "*.h"
  PATTERN "gl" EXCLUDE
  PATTERN "testing" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/datastream/
  DESTINATION ${BP_INSTALL_INCLUDEDIR}/datastream COMPONENT datastream
  FILES_MATCHING PATTERN "*.h")
install(EXPORT blockpuzzleCoreTargets
  NAMESPACE blockpuzzle::
  DESTINATION ${BP_INSTALL_CMAKEDIR} COMPONENT datastream)

# ---- the window layer, for games ----

set(BP_WINDOW_USES_SDL2 FALSE)

if(TARGET bp_platform_gl)
  # On Linux the layer is SDL2 + OpenGL, which the package then looks for; on Windows it links
  # only system libraries.
  if(NOT WIN32)
    set(BP_WINDOW_USES_SDL2 TRUE)
  endif()
  set_target_properties(bp_platform_gl PROPERTIES EXPORT_NAME window)
  install(TARGETS bp_platform_gl
    EXPORT blockpuzzleWindowTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT window)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/gl/
    DESTINATION ${BP_INSTALL_INCLUDEDIR}/platform/gl COMPONENT window
    FILES_MATCHING PATTERN "*.h")
  install(EXPORT blockpuzzleWindowTargets
    NAMESPACE blockpuzzle::
    DESTINATION ${BP_INSTALL_CMAKEDIR} COMPONENT window)
endif()

# ---- package files ----

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/blockpuzzleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/blockpuzzleConfig.cmake
  INSTALL_DESTINATION ${BP_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/blockpuzzleConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/blockpuzzleConfig.cmake
  ${PROJECT_BINARY_DIR}/package/blockpuzzleConfigVersion.cmake
  DESTINATION ${BP_INSTALL_CMAKEDIR} COMPONENT datastream)

# The pkg-config file finds the prefix from its own place, so that the tree may be installed
# anywhere (`--prefix` is only known when installing) and moved afterwards.
set(BP_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BP_PC_TO_PREFIX /root/${BP_PC_DIR} /root)
string(REGEX REPLACE "/$" "" BP_PC_TO_PREFIX "${BP_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/blockpuzzle-datastream.pc.in
  ${PROJECT_BINARY_DIR}/package/blockpuzzle-datastream.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/blockpuzzle-datastream.pc
  DESTINATION ${BP_PC_DIR} COMPONENT datastream)
