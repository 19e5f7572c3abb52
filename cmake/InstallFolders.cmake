# Install time (included by the first install rule): makes an install destination and every
# folder missing above it with mode 0755, whatever the installer's umask. CMake would make them
# under the umask, so that a package built under umask 077 would hold ./usr/ as 0700 and no other
# user could read the program's bundle. Folders that exist keep their mode.
function(webcontainer_make_install_folder destination)
  if(IS_ABSOLUTE "${destination}")
    set(folder "$ENV{DESTDIR}${destination}")
  else()
    set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  set(missing "")
  while(NOT EXISTS "${folder}")
    list(PREPEND missing "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  foreach(folder IN LISTS missing)
    file(MAKE_DIRECTORY "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()
