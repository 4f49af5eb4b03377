# Runs when the program is installed: writes the desktop entry with the installed program's path,
# which only the install knows (`cmake --install --prefix` may name another prefix than the one
# the build was configured with). Staged installs (DESTDIR) keep the prefix out of DESTDIR.
#
# In: QY_TEMPLATE (desktop.in), QY_OUT (a scratch file), QY_APP_ID, QY_APP_NAME, and the install's
# own CMAKE_INSTALL_PREFIX.

# One argument of an Exec line: quoted when it holds a reserved character, with the characters that
# stay special inside quotes escaped, and "%" doubled (field codes).
function(qy_exec_argument out text)
  string(REGEX MATCH "[] \t\n\"'\\\\><~|&;$*?#()`[]" reserved "${text}")
  if(reserved)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "`" "\\`" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(text "\"${text}\"")
  endif()
  string(REPLACE "%" "%%" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A value of the entry: backslash and the line breaks and tab written as escapes.
function(qy_entry_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(program "${CMAKE_INSTALL_PREFIX}/bin/${QY_APP_NAME}")
qy_exec_argument(exec "${program}")
qy_entry_string(QY_EXEC "${exec}")
qy_entry_string(QY_TRY_EXEC "${program}")
configure_file("${QY_TEMPLATE}" "${QY_OUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${QY_OUT}")
