# Places every source file of the layer folders in exactly one layer library, and checks
# that no file includes a header of a layer its library does not link.
#
# Input, set by the caller for each name in VAREK_LAYER_LIBRARIES:
#   VAREK_LAYER_FILES_<layer>  paths without extension; a path with * places what the
#                              paths without * (of every layer) leave
#   VAREK_LAYER_LINKS_<layer>  the layers it links directly
#   VAREK_PROGRAM_SOURCES      main() files, in no library
# Output: VAREK_LAYER_SOURCES_<layer>, the .cpp files of each layer.

set(VAREK_LAYER_FOLDERS app cli edit librarian library maintenance midi model protocol sim)

macro(varek_place_layer_files)
    set(_placed "")
    set(_manifest "")

    # Named files first, then patterns, so a pattern never takes a file named elsewhere.
    foreach(_round named pattern)
        foreach(_layer ${VAREK_LAYER_LIBRARIES})
            foreach(_entry ${VAREK_LAYER_FILES_${_layer}})
                string(FIND "${_entry}" "*" _star)
                if((_round STREQUAL "named" AND _star GREATER -1) OR (_round STREQUAL "pattern" AND _star EQUAL -1))
                    continue()
                endif()
                file(GLOB _found RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
                     ${CMAKE_CURRENT_SOURCE_DIR}/${_entry}.h ${CMAKE_CURRENT_SOURCE_DIR}/${_entry}.cpp)
                if(NOT _found AND _star EQUAL -1)
                    message(FATAL_ERROR "Layer ${_layer} names ${_entry}, which has no .h or .cpp file")
                endif()
                foreach(_file ${_found})
                    if(_file IN_LIST _placed OR _file IN_LIST VAREK_PROGRAM_SOURCES)
                        continue()
                    endif()
                    list(APPEND _placed ${_file})
                    string(APPEND _manifest "${_layer} ${_file}\n")
                    if(_file MATCHES "\\.cpp$")
                        list(APPEND VAREK_LAYER_SOURCES_${_layer} ${_file})
                    endif()
                endforeach()
            endforeach()
        endforeach()
    endforeach()

    # Every file of the layer folders belongs somewhere.
    foreach(_folder ${VAREK_LAYER_FOLDERS})
        file(GLOB _all RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.cpp)
        foreach(_file ${_all})
            if(NOT _file IN_LIST _placed AND NOT _file IN_LIST VAREK_PROGRAM_SOURCES)
                message(FATAL_ERROR "${_file} is in no layer: name it in a VAREK_LAYER_FILES_ list")
            endif()
        endforeach()
    endforeach()

    # What each layer may include: itself and every layer it links, however indirectly.
    foreach(_layer ${VAREK_LAYER_LIBRARIES})
        set(_reach ${_layer})
        set(_todo ${VAREK_LAYER_LINKS_${_layer}})
        while(_todo)
            list(POP_FRONT _todo _next)
            if(NOT _next IN_LIST _reach)
                list(APPEND _reach ${_next})
                list(APPEND _todo ${VAREK_LAYER_LINKS_${_next}})
            endif()
        endwhile()
        string(JOIN "," _reach ${_reach})
        string(APPEND _manifest "reach ${_layer} ${_reach}\n")
    endforeach()

    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/layers.txt "${_manifest}")
endmacro()

# A build step: reads every placed file's includes after each change to any of them.
function(varek_add_layer_check)
    set(_sources "")
    foreach(_layer ${VAREK_LAYER_LIBRARIES})
        file(STRINGS ${CMAKE_CURRENT_BINARY_DIR}/layers.txt _lines REGEX "^${_layer} ")
        foreach(_line ${_lines})
            string(REPLACE " " ";" _parts "${_line}")
            list(GET _parts 1 _file)
            list(APPEND _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
        endforeach()
    endforeach()

    set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_includes.checked)
    add_custom_command(OUTPUT ${_stamp}
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
                -DMANIFEST=${CMAKE_CURRENT_BINARY_DIR}/layers.txt
                -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
        DEPENDS ${_sources} ${CMAKE_CURRENT_BINARY_DIR}/layers.txt
                ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
        COMMENT "Checking that no layer includes a header of a layer above it"
        VERBATIM)
    add_custom_target(layer_includes ALL DEPENDS ${_stamp})

    # Every layer library is built after the check, so a wrong include stops the build early.
    foreach(_layer ${VAREK_LAYER_LIBRARIES})
        add_dependencies(varek_${_layer} layer_includes)
    endforeach()
endfunction()
