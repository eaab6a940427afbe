# The download: `cmake --build --preset windows --target package` makes Visora-VERSION.zip, laid out
# as the game's data folder for mod managers, with the DLL's symbols (visora.pdb) beside the DLL and
# the plug-in file Visora.esp at its root, and puts the player's checker visora-check.exe beside the
# zip. Cross build only.
#
# Two builds of one commit give the same bytes: the programs carry no link time (the toolchain
# file), the scripts no compile time (docs/pex.md), the plug-in file no time stamp (docs/esp.md),
# and cmake/make-zip.py writes the entries sorted, with one fixed time and fixed attributes.
if(NOT VISORA_WINDOWS)
  return()
endif()

# The shipped INI file with CR LF line ends, as the Windows editors that players use expect.
set(package_ini "${VISORA_PACKAGE_DIR}/SKSE/Plugins/visora.ini")
add_custom_command(OUTPUT "${package_ini}"
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/dist/visora.ini -DOUTPUT=${package_ini}
          -P "${PROJECT_SOURCE_DIR}/cmake/ToCrLf.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/dist/visora.ini" "${PROJECT_SOURCE_DIR}/cmake/ToCrLf.cmake"
  COMMENT "Writing visora.ini with CR LF line ends into the package")
add_custom_target(visora_package_ini ALL DEPENDS "${package_ini}")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VISORA_PACKAGE_ZIP "${CMAKE_BINARY_DIR}/Visora-${PROJECT_VERSION}.zip" CACHE INTERNAL "The download")

# Every file is named: nothing else of the build may reach the zip. Paths are the data folder's.
set(zip_entries
  "SKSE/Plugins/visora.dll=$<TARGET_FILE:visora>"
  "SKSE/Plugins/visora.pdb=${VISORA_PDB}"
  "SKSE/Plugins/visora.ini=${package_ini}"
  "Visora.esp=${VISORA_MENU_PLUGIN}")
foreach(name IN LISTS VISORA_SCRIPT_NAMES VISORA_MENU_SCRIPT_NAMES)
  list(APPEND zip_entries "Scripts/${name}.pex=${VISORA_PACKAGE_DIR}/Scripts/${name}.pex"
                          "Source/Scripts/${name}.psc=${VISORA_PACKAGE_DIR}/Source/Scripts/${name}.psc")
endforeach()

# The player's checker ships beside the zip, not inside: it runs from the game folder. Its debug
# information and symbols stay behind (an eighth of the size to download).
set(checker_steps)
if(TARGET visora-check)
  set(VISORA_SHIPPED_CHECKER "${CMAKE_BINARY_DIR}/$<TARGET_FILE_NAME:visora-check>")
  set(checker_steps
    COMMAND "${CMAKE_STRIP}" --strip-all -o "${VISORA_SHIPPED_CHECKER}" "$<TARGET_FILE:visora-check>")
endif()

add_custom_target(package
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/make-zip.py" "${VISORA_PACKAGE_ZIP}" ${zip_entries}
  ${checker_steps}
  COMMAND ${CMAKE_COMMAND} -E echo "Package: ${VISORA_PACKAGE_ZIP}"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/make-zip.py"
  VERBATIM
  COMMENT "Making the download")
add_dependencies(package visora visora_package_ini visora_scripts visora_menu_plugin)
if(TARGET visora-check)
  add_dependencies(package visora-check)
endif()
