# What `cmake --install` puts on the machine, and the Debian package made from it:
# the programs with their man pages, the desktop entry, the icons in the usual sizes
# (drawn by the build from our SVG) and the file types the editor opens.
#
# A further program is one more line:
#   varek_install_program(TARGET name MANPAGE man/name.1)
include(GNUInstallDirs)

# Installing and packaging build what they install, not everything: the package's own target
# (varek_package_contents) is built first, and the tests and benchmarks stay unbuilt.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(VAREK_PACKAGE_TARGETS "")

function(varek_install_program)
    cmake_parse_arguments(ARG "" "TARGET;MANPAGE" "" ${ARGN})
    install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # Man pages are installed compressed, as the system's own are.
    get_filename_component(page ${ARG_MANPAGE} NAME)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_MANPAGE})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${source} ${compressed}
        DEPENDS ${source}
        VERBATIM)
    add_custom_target(man_${ARG_TARGET} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(VAREK_PACKAGE_TARGETS ${VAREK_PACKAGE_TARGETS} ${ARG_TARGET} man_${ARG_TARGET} PARENT_SCOPE)
endfunction()

varek_install_program(TARGET VarekEdit MANPAGE man/VarekEdit.1)
varek_install_program(TARGET varekedit-cli MANPAGE man/varekedit-cli.1)

if(TARGET VarekSim)
    varek_install_program(TARGET VarekSim MANPAGE man/VarekSim.1)
endif()

# Icons: every usual size of the hicolor theme, drawn from the SVG at build time, and the
# SVG itself for sizes in between.
set(VAREK_ICON_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/binaryResources/varekEditIcon.svg)
set(VAREK_ICON_FILES "")
foreach(size 16 22 24 32 48 64 128 256 512)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/varekedit.png)
    add_custom_command(OUTPUT ${png}
        COMMAND makeAppIconPng ${VAREK_ICON_SOURCE} ${png} ${size}
        DEPENDS makeAppIconPng ${VAREK_ICON_SOURCE}
        VERBATIM)
    list(APPEND VAREK_ICON_FILES ${png})
endforeach()
add_custom_target(varek_icons ALL DEPENDS ${VAREK_ICON_FILES})
list(APPEND VAREK_PACKAGE_TARGETS varek_icons)
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${VAREK_ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME varekedit.svg)

install(FILES desktop/varekedit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES desktop/varekedit-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME varekedit.xml)

# Everything the installation and the package hold: `cmake --build build --target
# varek_package_contents` before `cmake --install` or cpack.
add_custom_target(varek_package_contents DEPENDS ${VAREK_PACKAGE_TARGETS})

# ---------------------------------------------------------------------------
# The Debian package (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varekedit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VarekEdit")
set(CPACK_PACKAGE_CONTACT "VarekEdit maintainers <maintainers@varekedit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor and librarian for the Varek-6 synthesizer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Edits the sound of a Varek-6 synthesizer live over MIDI, moves patches, patterns\n\
 and sequences between the synthesizer, files and a bank of preset patches, mirrors\n\
 the synthesizer's display, backs up and restores its memory, uploads firmware and\n\
 passes MIDI between a DAW and the synthesizer. Includes varekedit-cli, which does\n\
 the same from the command line for scripted backups, and VarekSim, a simulated\n\
 Varek-6 on the machine's MIDI ports.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link come from dpkg-shlibdeps; the window needs a font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/desktop/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/desktop/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
