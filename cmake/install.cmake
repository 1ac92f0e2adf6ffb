# What `cmake --install` puts under the prefix, and the Debian package CPack builds from it.
# The pictures and the theme's own files are compiled into the program as Qt resources, so
# an installed program finds them wherever the prefix is; the fonts come from the system
# (fonts-noto-cjk).
include(GNUInstallDirs)

# The desktop entry's, the metainfo's and the icon's name (DesktopCompanion::kAppId).
set(VORELA_APP_ID com.pemmo.Vorela)
# App is the program's own library: it goes into a private folder that the program finds
# relative to itself.
set(VORELA_PRIVATE_LIBDIR lib/vorela)

# The build tree has the same layout, so the program carries one search path, the same in
# both, and nothing rewrites it at install: rewriting in place leaves empty entries to make
# room, and an empty entry means the folder the program is started from.
set_target_properties(App PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR}/${VORELA_PRIVATE_LIBDIR})
set_target_properties(PemmoVorela PROPERTIES INSTALL_RPATH "$ORIGIN/../${VORELA_PRIVATE_LIBDIR}"
                      BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS PemmoVorela RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS App LIBRARY DESTINATION ${VORELA_PRIVATE_LIBDIR} NAMELINK_SKIP)
# The MCP server for command-line agents lives beside the program, where the hand-off sheet
# looks for it.
install(TARGETS vorela-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/assets/linux/${VORELA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/assets/linux/${VORELA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/vorela-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${VORELA_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/app_icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps
        RENAME ${VORELA_APP_ID}.png)

# The Debian package (scripts/package). Library dependencies come from dpkg-shlibdeps; what
# is loaded at run time without being linked is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Pemmo)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "阿禾录音卡 - desktop companion of the recording card")
set(CPACK_PACKAGE_DESCRIPTION
    "Pulls recordings from the recording card over Bluetooth, has them transcribed and sorts\n"
    "them into scenes and notes in a library folder of Markdown files.")
set(CPACK_PACKAGE_CONTACT "Pemmo <support@pemmo.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own library travels in the package; dpkg-shlibdeps looks for it there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VORELA_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libqt6svg6, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-libav, bluez, gnome-keyring | kwalletmanager, qt6-wayland, desktop-file-utils")
include(CPack)
