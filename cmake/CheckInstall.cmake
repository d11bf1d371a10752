# Installs the build into PREFIX and checks that the desktop finds the app there: the executable,
# the SIP engine module where the executable looks for it (MODULE, relative to its folder), the
# menu entry naming it and starting it from the PATH, and the icon in the hicolor theme under the
# entry's icon name.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(executable "${PREFIX}/bin/tamsel")
get_filename_component(module "${PREFIX}/bin/${MODULE}" ABSOLUTE)
set(entry "${PREFIX}/share/applications/${DESKTOP_ID}.desktop")
set(icon "${PREFIX}/share/icons/hicolor/256x256/apps/${DESKTOP_ID}.png")
foreach(path IN ITEMS "${executable}" "${module}" "${entry}" "${icon}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND test -f "${executable}" -a -x "${executable}" RESULT_VARIABLE runnable)
if(NOT runnable EQUAL 0)
    message(FATAL_ERROR "not an executable: ${executable}")
endif()

file(STRINGS "${entry}" lines)
foreach(expected IN ITEMS "[Desktop Entry]" "Type=Application" "Name=${DISPLAY_NAME}"
        "Exec=tamsel" "Icon=${DESKTOP_ID}" "Terminal=false")
    list(FIND lines "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${entry} lacks the line ${expected}")
    endif()
endforeach()

file(READ "${icon}" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${icon} is no PNG image")
endif()
