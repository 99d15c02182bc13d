# cmake -DBP_MANIFEST=<build>/install_manifest.txt -P uninstall.cmake
#
# Removes each file the manifest lists, then the package's own directories (include/blockpuzzle,
# lib/cmake/blockpuzzle and those below them) when they are left empty. Shared directories (bin,
# lib, lib/pkgconfig, the prefix) stay, empty or not: they may have been there before.
# A manifest that is missing means nothing was installed from this build: an error, since there is
# nothing this script could know to remove.
if(NOT EXISTS "${BP_MANIFEST}")
  message(FATAL_ERROR "${BP_MANIFEST} is missing: nothing was installed from this build")
endif()
file(STRINGS "${BP_MANIFEST}" files)
set(dirs "")
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  list(APPEND dirs "${dir}")
endforeach()
list(REMOVE_DUPLICATES dirs)
foreach(dir IN LISTS dirs)
  while(IS_DIRECTORY "${dir}" AND dir MATCHES "/blockpuzzle(/|$)")
    file(GLOB left "${dir}/*")
    file(GLOB hidden "${dir}/.*")
    if(left OR hidden)
      break()
    endif()
    file(REMOVE_RECURSE "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
