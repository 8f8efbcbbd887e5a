# Run by CPack's External generator (cmake/Packaging.cmake) once it has staged
# the installed tree in CPACK_TEMPORARY_DIRECTORY: makes the setup program
# with makensis from installer.nsi and hands it back to CPack.

if(NOT CPACK_SELVARA_MAKENSIS OR NOT EXISTS "${CPACK_SELVARA_MAKENSIS}")
  message(FATAL_ERROR "makensis was not found when the build was configured: install Debian's nsis "
                      "(scripts/deps.sh), configure again, and run cpack again.")
endif()
if(NOT EXISTS "${CPACK_SELVARA_ICON}")
  message(FATAL_ERROR "The program's icon ${CPACK_SELVARA_ICON} is missing: build the program before cpack.")
endif()

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT staged)
list(REMOVE_ITEM staged ${CPACK_SELVARA_ZIP_ONLY})
list(FIND staged selvara-browser.exe found)
if(found EQUAL -1)
  message(FATAL_ERROR "selvara-browser.exe is not in the staged tree ${stage}: ${staged}")
endif()

# The installer copies exactly these files and the uninstaller removes exactly
# these, so that a folder the person shares with other things keeps the rest.
set(install_lines "")
set(remove_lines "")
set(dirs "")
foreach(rel IN LISTS staged)
  if(rel MATCHES "[\"`$]")
    message(FATAL_ERROR "A staged file name that the setup script cannot quote: ${rel}")
  endif()
  get_filename_component(dir "${rel}" DIRECTORY)
  string(REPLACE "/" "\\" win_rel "${rel}")
  string(REPLACE "/" "\\" win_dir "${dir}")
  if(dir STREQUAL "")
    string(APPEND install_lines "  SetOutPath \"$INSTDIR\"\n")
  else()
    string(APPEND install_lines "  SetOutPath \"$INSTDIR\\${win_dir}\"\n")
    # Every parent of the file's folder, to be removed deepest first.
    while(NOT dir STREQUAL "")
      list(APPEND dirs "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
  endif()
  string(APPEND install_lines "  File \"${stage}/${rel}\"\n")
  string(APPEND remove_lines "  Delete \"$INSTDIR\\${win_rel}\"\n")
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(dir IN LISTS dirs)
  string(REPLACE "/" "\\" win_dir "${dir}")
  string(APPEND remove_lines "  RMDir \"$INSTDIR\\${win_dir}\"\n")
endforeach()

set(work "${CPACK_TOPLEVEL_DIRECTORY}/setup")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/files.nsh"
  "!macro SELVARA_INSTALL_FILES\n${install_lines}!macroend\n"
  "!macro SELVARA_REMOVE_FILES\n${remove_lines}!macroend\n")

set(setup "${work}/${CPACK_PACKAGE_FILE_NAME}-setup.exe")
execute_process(
  COMMAND "${CPACK_SELVARA_MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8
    "-DVERSION=${CPACK_SELVARA_PRODUCT_VERSION}"
    "-DPUBLISHER=${CPACK_PACKAGE_VENDOR}"
    "-DICON=${CPACK_SELVARA_ICON}"
    "-DFILES=${work}/files.nsh"
    "-DOUTFILE=${setup}"
    "${CPACK_SELVARA_NSI}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${setup}")
  message(FATAL_ERROR "makensis failed (${result}):\n${output}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${setup}")
