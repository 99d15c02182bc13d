# Install rules and the package files of blockpuzzle.
#
#   cmake --install build --prefix P
#
# puts into P:
#   include/blockpuzzle/platform/*.h, include/blockpuzzle/datastream/*.h   (the contract headers
#                            of BP_CORE_HEADERS below, and no other)
#   lib/libbp_platform.a, lib/libbp_datastream.a (or, with BUILD_SHARED_LIBS, .so.1.0.0 with the
#                            soname .so.1 and the links .so.1 and .so)
#   lib/cmake/blockpuzzle/   blockpuzzleConfig.cmake, ...ConfigVersion.cmake and the exported
#                            targets blockpuzzle::platform and blockpuzzle::datastream
#   lib/pkgconfig/blockpuzzle-datastream.pc
#   bin/datastream-dump      (when BP_PROGRAMS builds it)
# and, as the component "window", the window layer for games: blockpuzzle::window with the headers
# of BP_WINDOW_HEADERS, lib/libbp_platform_gl.a and lib/pkgconfig/blockpuzzle-window.pc. Nothing
# of the core needs or names SDL, GL or X; `--component datastream` installs the core alone.
# `cmake --build build --target uninstall` removes what the last install put in place.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/blockpuzzle)
set(BP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/blockpuzzle)

# The contract: what a program that reads and writes data streams, or writes a serializer of its
# own, includes. A serializer author needs platform/data.h (TData, TDataType), the stream in
# platform/stream.h, datastream/data_stream.h and datastream/payload_text.h. The built-in
# serializers' classes (bank_data_type.h, ...), their payload descriptions for the dump
# (payload_description.h) and the checks they share (payload_checks.h) are the library's own:
# their objects are reached through TBank::DataType() and the like, and they stay in the build.
# Each installed header compiles alone against the installed tree (tests/package checks it).
set(BP_CORE_HEADERS
  platform/bank.h
  platform/data.h
  platform/graphics.h
  platform/input.h
  platform/list.h
  platform/map.h
  platform/object.h
  platform/pixmap.h
  platform/raise.h
  platform/stream.h
  platform/system.h
  datastream/data_stream.h
  datastream/data_stream_factory.h
  datastream/module_startup.h
  datastream/payload_text.h
  datastream/record_format.h)
set(BP_WINDOW_HEADERS
  platform/gl/gl_driver.h)

# bp_install_headers(COMPONENT HEADER...): each header under include/blockpuzzle, at its path.
function(bp_install_headers component)
  foreach(header IN LISTS ARGN)
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header}
      DESTINATION ${BP_INSTALL_INCLUDEDIR}/${dir} COMPONENT ${component})
  endforeach()
endfunction()

# ---- the core: platform and data streams ----

install(TARGETS bp_platform bp_datastream
  EXPORT blockpuzzleCoreTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT datastream
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT datastream
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT datastream)
bp_install_headers(datastream ${BP_CORE_HEADERS})
install(EXPORT blockpuzzleCoreTargets
  NAMESPACE blockpuzzle::
  DESTINATION ${BP_INSTALL_CMAKEDIR} COMPONENT datastream)
if(BP_PROGRAMS AND TARGET datastream-dump)  # built for the tests alone, it stays out
  install(TARGETS datastream-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT datastream)
endif()

# ---- the window layer, for games ----

set(BP_WINDOW_USES_SDL2 FALSE)

if(TARGET bp_platform_gl)
  # On Linux the layer is SDL2 + OpenGL, which the package then looks for; on Windows it links
  # only system libraries.
  if(NOT WIN32)
    set(BP_WINDOW_USES_SDL2 TRUE)
  endif()
  install(TARGETS bp_platform_gl
    EXPORT blockpuzzleWindowTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT window
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT window
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)
  bp_install_headers(window ${BP_WINDOW_HEADERS})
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
if(TARGET bp_platform_gl)
  if(BP_WINDOW_USES_SDL2)
    set(BP_WINDOW_PC_REQUIRES "sdl2 gl")
    set(BP_WINDOW_PC_LIBS "")
  else()
    set(BP_WINDOW_PC_REQUIRES "")
    set(BP_WINDOW_PC_LIBS "-lopengl32 -lgdi32 -luser32")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/blockpuzzle-window.pc.in
    ${PROJECT_BINARY_DIR}/package/blockpuzzle-window.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/blockpuzzle-window.pc
    DESTINATION ${BP_PC_DIR} COMPONENT window)
endif()

# The lists, for the package test: exactly these headers are installed.
string(REPLACE ";" "\n" BP_HEADER_LINES "${BP_CORE_HEADERS};${BP_WINDOW_HEADERS}")
file(WRITE ${PROJECT_BINARY_DIR}/package/installed-headers.txt "${BP_HEADER_LINES}\n")

# uninstall: removes every file that the last `cmake --install` of this build put in place (CMake
# lists them in install_manifest.txt), then the directories of the package left empty.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DBP_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the installed files of blockpuzzle"
    VERBATIM)
endif()
