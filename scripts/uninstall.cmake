# Removes the files that an install laid, as its manifest lists them, each under the
# DESTDIR of the environment (the manifest holds the paths without it):
#   DESTDIR=... cmake -DMANIFEST=build/install_manifest.txt -P scripts/uninstall.cmake
# Directories stay: other programs' files may share them.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} is missing: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
    if(EXISTS "${path}" OR IS_SYMLINK "${path}")
      message(FATAL_ERROR "cannot remove ${path}")
    endif()
  endif()
endforeach()
