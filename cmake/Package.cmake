# The download: `cmake --build --preset windows --target package` makes Visora-VERSION.zip, laid out
# as the game's data folder for mod managers, Visora-VERSION-debug.zip with the DLL's debug
# information, and puts the player's checker visora-check.exe beside them. Cross build only.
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

# Every file is named: nothing else of the build may reach the zip. Paths are the data folder's.
install(FILES "$<TARGET_FILE:visora>" "${package_ini}" DESTINATION SKSE/Plugins COMPONENT plugin)
foreach(name IN LISTS VISORA_SCRIPT_NAMES)
  install(FILES "${VISORA_PACKAGE_DIR}/Scripts/${name}.pex" DESTINATION Scripts COMPONENT plugin)
  install(FILES "${VISORA_PACKAGE_DIR}/Source/Scripts/${name}.psc" DESTINATION Source/Scripts
          COMPONENT plugin)
endforeach()
# Beside the DLL once unpacked, where its debug link finds it.
install(FILES "$<TARGET_FILE:visora>.debug" DESTINATION SKSE/Plugins COMPONENT debug)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Visora)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "Visora-${PROJECT_VERSION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# Only our components: a third-party install rule (GoogleTest's, say) must not slip in.
set(CPACK_COMPONENTS_ALL plugin debug)
set(CPACK_ARCHIVE_PLUGIN_FILE_NAME "Visora-${PROJECT_VERSION}")
set(CPACK_ARCHIVE_DEBUG_FILE_NAME "Visora-${PROJECT_VERSION}-debug")

# The player's checker ships beside the zips, not inside: it runs from the game folder. Its debug
# information and symbols stay behind (an eighth of the size to download).
if(TARGET visora-check)
  set(checker_step "${CMAKE_BINARY_DIR}/PackageChecker.cmake")
  file(GENERATE OUTPUT "${checker_step}" CONTENT "
set(shipped \"\${CPACK_PACKAGE_DIRECTORY}/$<TARGET_FILE_NAME:visora-check>\")
execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all -o \"\${shipped}\" \"$<TARGET_FILE:visora-check>\"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS \"Checker: \${shipped}\")
")
  set(CPACK_POST_BUILD_SCRIPTS "${checker_step}")
endif()

include(CPack)
