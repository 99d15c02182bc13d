# Install rules and the package files of blockpuzzle.
#
#   cmake --install build --prefix P
#
# puts into P:
#   include/blockpuzzle/platform/*.h, include/blockpuzzle/datastream/*.h   (the public headers of
#                            the include folder include/blockpuzzle, and no other), included as
#                            "blockpuzzle/platform/stream.h" with include/ on the path
#   include/blockpuzzle/compat/platform/*.h, .../compat/datastream/*.h   (1.0's include path,
#                            deprecated: forwarding headers, cmake/BlockpuzzleCompatHeaders.cmake)
#   lib/libbp_platform.a, lib/libbp_datastream.a (or, with BUILD_SHARED_LIBS, .so.1.0.0 with the
#                            soname .so.1 and the links .so.1 and .so)
#   lib/cmake/blockpuzzle/   blockpuzzleConfig.cmake, ...ConfigVersion.cmake and the exported
#                            targets blockpuzzle::platform and blockpuzzle::datastream
#   lib/pkgconfig/blockpuzzle-datastream.pc
#   bin/datastream-dump      (when BP_PROGRAMS builds it)
# and, as the component "window", the window layer for games: blockpuzzle::window with the headers
# of BP_WINDOW_HEADERS and platform/gl, lib/libbp_platform_gl.a and
# lib/pkgconfig/blockpuzzle-window.pc. Nothing of the core needs or names SDL, GL or X;
# `--component datastream` installs the core alone.
# `cmake --build build --target uninstall` removes what the last install put in place.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/blockpuzzle)
set(BP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/blockpuzzle)

# The contract is the include folder include/blockpuzzle: every header in it is public, and
# nothing else is. A program that reads and writes data streams, or writes a serializer of its own,
# includes the core's and the data streams' headers there; the built-in serializers' classes,
# their payload descriptions and the checks they share stay in the build (datastream/, platform/).
# The component "window" installs what only a game includes: the graphics, input and system
# headers and the window layer's platform/gl; "datastream" installs the rest. Each installed
# header compiles alone against the installed tree (tests/package checks it).
set(BP_WINDOW_HEADERS platform/graphics.h platform/input.h platform/system.h)

set(BP_WINDOW_EXCLUDES PATTERN gl EXCLUDE)
foreach(header IN LISTS BP_WINDOW_HEADERS)
  get_filename_component(name ${header} NAME)
  list(APPEND BP_WINDOW_EXCLUDES PATTERN ${name} EXCLUDE)
endforeach()

# ---- the core: platform and data streams ----

install(TARGETS bp_platform bp_datastream
  EXPORT blockpuzzleCoreTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT datastream
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT datastream
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT datastream)
install(DIRECTORY ${BP_INCLUDE_ROOT}/ DESTINATION ${BP_INSTALL_INCLUDEDIR} COMPONENT datastream
  FILES_MATCHING PATTERN *.h ${BP_WINDOW_EXCLUDES})
set(BP_INSTALL_COMPATDIR ${CMAKE_INSTALL_INCLUDEDIR}/${BP_INSTALL_COMPAT_SUBDIR})
install(DIRECTORY ${BP_COMPAT_INCLUDE_DIR}/ DESTINATION ${BP_INSTALL_COMPATDIR} COMPONENT datastream
  FILES_MATCHING PATTERN *.h ${BP_WINDOW_EXCLUDES})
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
  list(TRANSFORM BP_WINDOW_HEADERS PREPEND ${BP_INCLUDE_ROOT}/ OUTPUT_VARIABLE window_headers)
  install(FILES ${window_headers} DESTINATION ${BP_INSTALL_INCLUDEDIR}/platform COMPONENT window)
  install(DIRECTORY ${BP_INCLUDE_ROOT}/platform/gl DESTINATION ${BP_INSTALL_INCLUDEDIR}/platform
    COMPONENT window FILES_MATCHING PATTERN *.h)
  list(TRANSFORM BP_WINDOW_HEADERS PREPEND ${BP_COMPAT_INCLUDE_DIR}/ OUTPUT_VARIABLE compat_headers)
  install(FILES ${compat_headers} DESTINATION ${BP_INSTALL_COMPATDIR}/platform COMPONENT window)
  install(DIRECTORY ${BP_COMPAT_INCLUDE_DIR}/platform/gl DESTINATION ${BP_INSTALL_COMPATDIR}/platform
    COMPONENT window FILES_MATCHING PATTERN *.h)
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
# The dump tool's work thread: the thread library, where the C library does not hold it.
find_package(Threads REQUIRED)
set(BP_PC_THREAD_LIBS "")
if(CMAKE_THREAD_LIBS_INIT)
  set(BP_PC_THREAD_LIBS " ${CMAKE_THREAD_LIBS_INIT}")
endif()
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

# For the package test: exactly these headers are installed, per component (paths under
# include/blockpuzzle); each has its forwarding header under compat/ beside it.
set(BP_CORE_HEADER_LIST "")
set(BP_WINDOW_HEADER_LIST "")
if(TARGET bp_platform_gl)
  set(BP_WINDOW_HEADER_LIST ${BP_WINDOW_HEADERS})
endif()
foreach(header IN LISTS BP_PUBLIC_HEADERS)
  if(header MATCHES "^platform/gl/")
    if(TARGET bp_platform_gl)
      list(APPEND BP_WINDOW_HEADER_LIST ${header})
    endif()
  elseif(NOT header IN_LIST BP_WINDOW_HEADERS)
    list(APPEND BP_CORE_HEADER_LIST ${header})
  endif()
endforeach()
foreach(component core window)
  string(TOUPPER ${component} upper)
  list(SORT BP_${upper}_HEADER_LIST)
  string(REPLACE ";" "\n" lines "${BP_${upper}_HEADER_LIST}")
  file(WRITE ${PROJECT_BINARY_DIR}/package/installed-headers-${component}.txt "${lines}\n")
endforeach()

# uninstall: removes every file that the last `cmake --install` of this build put in place (CMake
# lists them in install_manifest.txt), then the directories of the package left empty.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DBP_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the installed files of blockpuzzle"
    VERBATIM)
endif()
