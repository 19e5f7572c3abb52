# Installs the D-Bus service file, which names the installed program by its absolute path: run
# at install time, when the prefix is known. The path is quoted for the bus's command-line rules
# (a prefix may hold spaces or quotes). The file and its folders get the modes of every installed
# file and folder whatever the installer's umask: the bus of every user reads it.
# In: WEBCONTAINER_SERVICE_TEMPLATE, WEBCONTAINER_SERVICE_DIR and WEBCONTAINER_SERVICE_EXECUTABLE
# (relative to the prefix), WEBCONTAINER_SERVICE_STAGING (a folder of the build tree).

set(executable "${CMAKE_INSTALL_PREFIX}/${WEBCONTAINER_SERVICE_EXECUTABLE}")
# The bus reads the line as a desktop entry's value (where a backslash is written doubled) and then
# splits it as a shell would. In single quotes everything stands as it is but a single quote,
# which ends the quoted part, stands escaped and starts another: ' becomes '\'' in the shell's
# terms, '\\'' in the file.
string(REPLACE "'" "'\\\\''" quoted "${executable}")
file(READ "${WEBCONTAINER_SERVICE_TEMPLATE}" text)
string(REPLACE "@WEBCONTAINER_EXECUTABLE@" "'${quoted}'" text "${text}")

# Written first into a staging folder of its own for each destination, so installs into several
# prefixes at once never share a file, then installed like any other file.
get_filename_component(name "${WEBCONTAINER_SERVICE_TEMPLATE}" NAME_WLE)
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(staged "${WEBCONTAINER_SERVICE_STAGING}/${destination}/${name}")
file(WRITE "${staged}" "${text}")
webcontainer_make_install_folder("${WEBCONTAINER_SERVICE_DIR}")
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${WEBCONTAINER_SERVICE_DIR}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${WEBCONTAINER_SERVICE_STAGING}/${destination}")
