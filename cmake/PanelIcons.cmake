# The panel icons: each drawing in panelIcons/ is compiled in as it is (name_svg) and in two
# variants made from it here, never by hand (name_hover_svg, name_clicked_svg). A variant is
# the drawing with its colours swapped one for one, so all three have the same length:
#   black #000000 and red #d11f00 -> #d1be32 (hover) or #fff12d (clicked)
#   white #ffffff                 -> #000001 (both)
# Every other colour (the grey #666666 of details) stays. A change to a drawing re-runs this.
#
# Sets VAREK_PANEL_ICON_FILES to the list of files to compile in.

file(GLOB VAREK_PANEL_ICON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/panelIcons/*.svg)
set(VAREK_PANEL_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/panelIcons)
file(MAKE_DIRECTORY ${VAREK_PANEL_ICON_DIR})
set(VAREK_PANEL_ICON_FILES "")

function(varek_recolour text colour out)
    set(t "${text}")
    foreach(from "#000000" "#d11f00" "#D11F00")
        string(REPLACE "${from}" "${colour}" t "${t}")
    endforeach()
    foreach(from "#ffffff" "#FFFFFF")
        string(REPLACE "${from}" "#000001" t "${t}")
    endforeach()
    set(${out} "${t}" PARENT_SCOPE)
endfunction()

foreach(icon ${VAREK_PANEL_ICON_SOURCES})
    get_filename_component(stem ${icon} NAME_WE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon})
    file(READ ${icon} drawing)

    varek_recolour("${drawing}" "#d1be32" hover)
    varek_recolour("${drawing}" "#fff12d" clicked)

    # Written only when changed, so an unchanged drawing does not rebuild the resources.
    file(CONFIGURE OUTPUT ${VAREK_PANEL_ICON_DIR}/${stem}.svg CONTENT "${drawing}" @ONLY)
    file(CONFIGURE OUTPUT ${VAREK_PANEL_ICON_DIR}/${stem}_hover.svg CONTENT "${hover}" @ONLY)
    file(CONFIGURE OUTPUT ${VAREK_PANEL_ICON_DIR}/${stem}_clicked.svg CONTENT "${clicked}" @ONLY)

    list(APPEND VAREK_PANEL_ICON_FILES
         ${VAREK_PANEL_ICON_DIR}/${stem}.svg
         ${VAREK_PANEL_ICON_DIR}/${stem}_hover.svg
         ${VAREK_PANEL_ICON_DIR}/${stem}_clicked.svg)
endforeach()
