# SPDX-FileCopyrightText: 2026 The Orvendel developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What `cmake --install` puts down besides the program and its libraries
# (src/ installs those: the binary in bin/, the private libraries, the QML
# module compiled into liborvendel_ui among them, in lib/orvendel, found
# through RUNPATH), and the Debian package CPack makes of it (scripts/package).

set(ORVENDEL_PACKAGE_NAME orvendel)
set(ORVENDEL_PACKAGE_MAINTAINER "Orvendel developers <developers@orvendel.com>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

# The resources where AppInfo finds them (share/orvendel: AppIcon.png,
# Orvendel.png, Help/), a desktop entry, AppStream metainfo, the icon in the
# hicolor theme and a manual page.
install(FILES resources/AppIcon.png resources/Orvendel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orvendel)
install(DIRECTORY resources/Help DESTINATION ${CMAKE_INSTALL_DATADIR}/orvendel)
install(FILES packaging/${ORVENDEL_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/${ORVENDEL_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/AppIcon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME ${ORVENDEL_IDENTIFIER}.png)

# The newest release in the metainfo is this version; the package's
# changelog is written from it, so the two cannot tell different stories.
file(READ packaging/${ORVENDEL_IDENTIFIER}.metainfo.xml orvendel_metainfo)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             packaging/${ORVENDEL_IDENTIFIER}.metainfo.xml)
if(NOT orvendel_metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9-]+)\"")
    message(FATAL_ERROR "packaging/${ORVENDEL_IDENTIFIER}.metainfo.xml names no release")
endif()
set(orvendel_release_version ${CMAKE_MATCH_1})
set(orvendel_release_date ${CMAKE_MATCH_2})
if(NOT orvendel_release_version STREQUAL PROJECT_VERSION)
    message(WARNING "The metainfo's newest release is ${orvendel_release_version}, "
                    "the project's version ${PROJECT_VERSION}: add a <release> for it")
endif()

# The manual page, and the package's own documents: the copyright notice and
# a Debian changelog (gzip -n: the same bytes on every build).
set(orvendel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${ORVENDEL_PACKAGE_NAME})
set(orvendel_generated ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${orvendel_generated})
execute_process(COMMAND date -u -R -d "${orvendel_release_date}"
                OUTPUT_VARIABLE orvendel_changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE orvendel_status)
if(NOT orvendel_status EQUAL 0)
    message(FATAL_ERROR "Cannot read the release date ${orvendel_release_date}")
endif()
file(WRITE ${orvendel_generated}/changelog
     "${ORVENDEL_PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${ORVENDEL_PACKAGE_MAINTAINER}  ${orvendel_changelog_time}\n")
configure_file(packaging/orvendel.1 ${orvendel_generated}/orvendel.1 COPYONLY)
foreach(page IN ITEMS changelog orvendel.1)
    execute_process(COMMAND gzip -9 -n -f -k ${orvendel_generated}/${page}
                    RESULT_VARIABLE orvendel_status)
    if(NOT orvendel_status EQUAL 0)
        message(FATAL_ERROR "Cannot compress ${orvendel_generated}/${page}")
    endif()
endforeach()
install(FILES ${orvendel_generated}/orvendel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${orvendel_generated}/changelog.gz DESTINATION ${orvendel_doc_dir})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ${ORVENDEL_PACKAGE_NAME})

# The Debian package. Library dependencies come from the binaries
# (dpkg-shlibdeps); what is loaded by name at run time is listed here:
# GStreamer plugins, Qt's QML modules and its Wayland platform plugin.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORVENDEL_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvendel)
set(CPACK_PACKAGE_CONTACT ${ORVENDEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-camera and screen recorder")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description under the summary; CPack indents it and writes the
# empty line between paragraphs as Debian's " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvendel records one take from up to four cameras and one screen at once,
each into its own QuickTime movie (H.264 and AAC) in a new take folder, with
live previews, per-channel level meters, a countdown, logos burned in after
the take, a manifest and a log per take, and scene files.

Takes can also be recorded without a window, from a saved scene, with the
record command.")

set(orvendel_runtime_depends
    # videotestsrc, audiotestsrc, videoconvertscale, videorate, audioconvert,
    # audioresample, appsink, decodebin
    gstreamer1.0-plugins-base
    # qtmux, qtdemux, aacparse, mpegaudioparse, jpegdec, videoflip, ximagesrc,
    # the V4L2 cameras and PulseAudio microphones
    gstreamer1.0-plugins-good
    # h264parse, vah264enc
    gstreamer1.0-plugins-bad
    # x264enc
    gstreamer1.0-plugins-ugly
    # avenc_aac
    gstreamer1.0-libav
    # timeoverlay on the test cameras
    gstreamer1.0-x
    # pipewiresrc: screens on Wayland, PipeWire's cameras and microphones
    gstreamer1.0-pipewire
    # The QML imports (QtQuick, QtQuick.Controls, QtQuick.Layouts) and the
    # modules they import in turn
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-templates
    qml6-module-qtquick-layouts
    qml6-module-qtquick-window
    qml6-module-qtqml
    qml6-module-qtqml-models
    qml6-module-qtqml-workerscript
    # The window on a Wayland desktop without X (the X11 platform plugin
    # comes with libqt6gui6)
    qt6-wayland
    # The window's handle for the desktop's dialogs comes through one of
    # Qt's private interfaces, which hold only within the Qt release built
    # against.
    "qt6-base-abi (= ${Qt6_VERSION})")
list(JOIN orvendel_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The screen on Wayland is shared through the desktop portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal")
# Hardware H.264 encoders through VA-API; flatpak resets a saved permission.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gstreamer1.0-vaapi, flatpak")

include(CPack)
