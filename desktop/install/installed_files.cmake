# Runs at the end of an install: writes share/quillary/installed-files, every file the install put
# under the prefix (this list included), one path a line, relative to the prefix.
# The manifest names each file by its installed path, without DESTDIR.
set(qy_prefix "${CMAKE_INSTALL_PREFIX}")
set(qy_list_path "share/quillary/installed-files")
set(qy_lines "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${qy_prefix}" OUTPUT_VARIABLE relative)
  if(relative MATCHES "^\\.\\./" OR IS_ABSOLUTE "${relative}")
    continue()  # installed outside the prefix: not ours to list
  endif()
  string(APPEND qy_lines "${relative}\n")
endforeach()
string(APPEND qy_lines "${qy_list_path}\n")
file(WRITE "$ENV{DESTDIR}${qy_prefix}/${qy_list_path}" "${qy_lines}")

# Where the icon theme keeps a cache, it is brought up to date so that the desktop shows the icons
# at once (a cache older than its folder is otherwise ignored). Staged installs leave it alone.
set(qy_hicolor "${qy_prefix}/share/icons/hicolor")
if("$ENV{DESTDIR}" STREQUAL "" AND EXISTS "${qy_hicolor}/icon-theme.cache")
  find_program(QY_ICON_CACHE_TOOL gtk-update-icon-cache)
  if(QY_ICON_CACHE_TOOL)
    execute_process(COMMAND "${QY_ICON_CACHE_TOOL}" -q -t -f "${qy_hicolor}")
  endif()
endif()
