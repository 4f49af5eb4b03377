# Writes the notices file of the libraries, fonts and licences that the desktop program carries:
#   cmake -DOUT=<file> -DSOURCE_DIR=<repository root> -P notices.cmake
# Native libraries: the licence texts Debian installs with each package (/usr/share/doc/*/copyright).
# The page's packages and fonts: the versions and licences from web/package-lock.json, with each
# package's own LICENSE file when web/node_modules is installed.
cmake_minimum_required(VERSION 3.25)
if(NOT OUT OR NOT SOURCE_DIR)
  message(FATAL_ERROR "notices.cmake needs OUT and SOURCE_DIR")
endif()

set(text "# Third-party notices\n\nQuillary is built on the work of others. This file lists the libraries linked into\nthe desktop program and the assistant server, and the packages and fonts of the page it\nshows, each with its licence.\n")

# name | Debian package holding the licence text | licence in short
set(native
  "SQLite|libsqlite3-0|Public domain"
  "nlohmann/json|nlohmann-json3-dev|MIT"
  "Brotli|libbrotli1|MIT"
  "libcurl|libcurl4|curl licence (MIT-style)"
  "libsodium|libsodium23|ISC"
  "libarchive|libarchive13|BSD-2-Clause"
  "GTK 3|libgtk-3-0|LGPL-2.1-or-later"
  "GLib|libglib2.0-0|LGPL-2.1-or-later"
  "libsoup|libsoup-3.0-0|LGPL-2.0-or-later"
  "WebKitGTK|libwebkit2gtk-4.1-0|LGPL-2.1 and BSD-2-Clause"
  "GNU C++ Library|libstdc++6|GPL-3.0 with the GCC Runtime Library Exception")

string(APPEND text "\n## Native libraries\n")
foreach(entry IN LISTS native)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 package)
  list(GET parts 2 licence)
  string(APPEND text "\n### ${name}\n\nLicence: ${licence} (Debian package ${package}).\n")
  set(copyright "/usr/share/doc/${package}/copyright")
  if(EXISTS "${copyright}")
    file(READ "${copyright}" body)
    string(APPEND text "\n```\n${body}```\n")
  endif()
endforeach()

set(lock "${SOURCE_DIR}/web/package-lock.json")
set(manifest "${SOURCE_DIR}/web/package.json")
if(EXISTS "${lock}" AND EXISTS "${manifest}")
  file(READ "${lock}" lock_json)
  file(READ "${manifest}" manifest_json)
  string(JSON count LENGTH "${manifest_json}" dependencies)
  set(packages "")
  set(fonts "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON dep MEMBER "${manifest_json}" dependencies ${i})
    if(dep MATCHES "^@fontsource")
      list(APPEND fonts "${dep}")
    else()
      list(APPEND packages "${dep}")
    endif()
  endforeach()
  foreach(group IN ITEMS "Page packages|packages" "Fonts|fonts")
    string(REPLACE "|" ";" g "${group}")
    list(GET g 0 title)
    list(GET g 1 var)
    string(APPEND text "\n## ${title}\n")
    foreach(dep IN LISTS ${var})
      string(JSON version ERROR_VARIABLE no_version GET "${lock_json}" packages "node_modules/${dep}" version)
      string(JSON licence ERROR_VARIABLE no_licence GET "${lock_json}" packages "node_modules/${dep}" license)
      if(no_version)
        set(version "?")
      endif()
      if(no_licence)
        set(licence "see the package")
      endif()
      string(APPEND text "\n### ${dep} ${version}\n\nLicence: ${licence}.\n")
      foreach(name IN ITEMS LICENSE LICENSE.md LICENSE.txt LICENCE license)
        set(file "${SOURCE_DIR}/web/node_modules/${dep}/${name}")
        if(EXISTS "${file}")
          file(READ "${file}" body)
          string(APPEND text "\n```\n${body}\n```\n")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()

get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
