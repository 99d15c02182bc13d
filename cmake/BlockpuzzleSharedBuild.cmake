# The tree's own users of a shared build. Shared libraries export only their API (platform/export.h),
# while the tree's tests, tools, benchmarks and the fuzz target also reach the libraries' insides.
# So in a build with BUILD_SHARED_LIBS each library gets a static twin from the same sources, and
# every target of the tree links the twins instead: one copy of each library per program, with
# its insides reachable. The shared libraries are what is installed and what a parent project
# links; the package test builds and runs programs against them. A program that is installed and
# uses the API alone (datastream-dump) says so with bp_links_shared_libraries(TARGET) and keeps
# the shared libraries, so that the package's programs load the package's libraries.

# bp_static_twin(TARGET): TARGET_static, the library again as a static one. Called where TARGET is
# made, after its sources, include directories and libraries are set.
function(bp_static_twin target)
  get_target_property(sources ${target} SOURCES)
  add_library(${target}_static STATIC EXCLUDE_FROM_ALL ${sources})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_OPTIONS
          COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS COMPILE_FEATURES
          INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS LINK_LIBRARIES
          INTERFACE_LINK_LIBRARIES POSITION_INDEPENDENT_CODE CXX_VISIBILITY_PRESET
          VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${target}_static PROPERTY ${property} "${value}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY BP_TWINNED_LIBRARIES ${target})
endfunction()

# bp_links_shared_libraries(TARGET): TARGET reaches nothing but the public API, and links the
# shared libraries as a program outside the tree would.
function(bp_links_shared_libraries target)
  set_property(TARGET ${target} PROPERTY BP_LINKS_SHARED_LIBRARIES ON)
endfunction()

# bp_link_static_twins(): every target of the tree, the shared libraries and the targets of
# bp_links_shared_libraries excepted, links the twins in place of the shared libraries; the twins
# too, among themselves.
function(bp_link_static_twins)
  get_property(libraries GLOBAL PROPERTY BP_TWINNED_LIBRARIES)
  set(targets "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(in_dir DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${in_dir})
    list(APPEND dirs ${subdirs})
  endwhile()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY" OR target IN_LIST libraries)
      continue()
    endif()
    get_target_property(shared ${target} BP_LINKS_SHARED_LIBRARIES)
    if(shared)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${target} ${property})
      if(links STREQUAL "links-NOTFOUND")
        continue()
      endif()
      set(relinked "")
      foreach(link IN LISTS links)
        foreach(library IN LISTS libraries)
          if(link STREQUAL library)
            set(link ${library}_static)
          elseif(link STREQUAL "$<LINK_ONLY:${library}>")
            set(link "$<LINK_ONLY:${library}_static>")
          endif()
        endforeach()
        list(APPEND relinked "${link}")
      endforeach()
      set_property(TARGET ${target} PROPERTY ${property} "${relinked}")
    endforeach()
  endforeach()
endfunction()
