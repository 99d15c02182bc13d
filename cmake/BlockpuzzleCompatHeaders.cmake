# The include path of blockpuzzle 1.0, kept for the 1.x releases. Programs include the public
# headers under the package's name, "blockpuzzle/platform/stream.h", with include/ on their path;
# 1.0's programs wrote "platform/stream.h" with include/blockpuzzle on it. For them a forwarding
# header per public header, generated from cmake/compat_header.h.in into
#   BP_COMPAT_INCLUDE_DIR/platform/stream.h   (installed as include/blockpuzzle/compat/...)
# notes the new path when compiled and includes the real header. Every library of the package
# puts that directory on its users' path after include/ (bp_public_headers), so both forms
# compile; a program's own include directories come first, so its own platform/ folder still
# wins for its own includes.

set(BP_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/include/blockpuzzle)
set(BP_COMPAT_INCLUDE_DIR ${PROJECT_BINARY_DIR}/compat-include)
set(BP_INSTALL_COMPAT_SUBDIR blockpuzzle/compat)  # under CMAKE_INSTALL_INCLUDEDIR

file(GLOB_RECURSE BP_PUBLIC_HEADERS RELATIVE ${BP_INCLUDE_ROOT} CONFIGURE_DEPENDS
     ${BP_INCLUDE_ROOT}/*.h)
foreach(BP_COMPAT_HEADER IN LISTS BP_PUBLIC_HEADERS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/compat_header.h.in
    ${BP_COMPAT_INCLUDE_DIR}/${BP_COMPAT_HEADER} @ONLY)
endforeach()

# bp_public_headers(TARGET): TARGET's users include the public headers as
# "blockpuzzle/<dir>/<name>.h" (and, deprecated, as "<dir>/<name>.h"), in the tree and installed.
function(bp_public_headers target)
  include(GNUInstallDirs)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${BP_COMPAT_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${BP_INSTALL_COMPAT_SUBDIR}>)
endfunction()
