# Included by the root CMakeLists.txt (paths are the repository root's).
# A Debian package (cpack -G DEB in the build folder); its dependencies are found from the
# libraries the program links.
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <developers@quorvane.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Quorvane developers <developers@quorvane.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.org")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tools for very large plain-text files")
set(CPACK_PACKAGE_DESCRIPTION
    "Extract addresses from, join, cut and decorate plain-text files of\nmillions of lines, in windows or on the command line (quorvane-cli).")
if(UNIX)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform plugins Qt loads at run time, and the fonts the windows are drawn with.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-dejavu-core, fonts-symbola")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # A zip of the two programs, and an installer with a Start menu entry and an uninstaller.
  set(CPACK_GENERATOR "ZIP;NSIS")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorvane)
  set(CPACK_NSIS_DISPLAY_NAME Quorvane)
  set(CPACK_NSIS_PACKAGE_NAME Quorvane)
  set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/resources/pictures/MAINICON.ico)
  set(CPACK_NSIS_MUI_UNIICON ${CMAKE_SOURCE_DIR}/resources/pictures/MAINICON.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\Quorvane.exe") # a Windows path in the script
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  # A 64-bit installer (Debian's NSIS has the amd64 stubs and plug-ins), into the 64-bit
  # Program Files.
  set(CPACK_NSIS_DEFINES "  Target amd64-unicode")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The Start menu entry, and the desktop one when its box is ticked on the options page;
  # the uninstaller removes both.
  # (Single quotes and doubled backslashes: the values pass through CPack's configuration.)
  # The shortcuts name no working folder (a shortcut's is the installer's current folder,
  # Program Files): started from one, the program finds itself in the system's folder and
  # moves to the user's Documents, as it does from its own.
  set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  StrCpy $OUTDIR ''
  CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Quorvane.lnk' '$INSTDIR\\\\bin\\\\Quorvane.exe'
  StrCmp '$INSTALL_DESKTOP' '1' 0 +2
    CreateShortCut '$DESKTOP\\\\Quorvane.lnk' '$INSTDIR\\\\bin\\\\Quorvane.exe'
  SetOutPath '$INSTDIR'")
  # The publisher's key goes with the program's own when nothing else is under it.
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Quorvane.lnk'
  StrCmp '$INSTALL_DESKTOP' '1' 0 +2
    Delete '$DESKTOP\\\\Quorvane.lnk'
  DeleteRegKey /ifempty SHCTX 'Software\\\\${CPACK_PACKAGE_VENDOR}'")
  # The options page names the program as it is spelled (its template uses the package's
  # file name, in lower case): made here from CMake's own.
  file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.InstallOptions.ini.in options)
  string(REPLACE "@CPACK_PACKAGE_NAME@" "@CPACK_NSIS_DISPLAY_NAME@" options "${options}")
  string(REPLACE "@CPACK_PACKAGE_INSTALL_DIRECTORY@ does not add its directory"
                 "@CPACK_NSIS_DISPLAY_NAME@ does not add its folder" options "${options}")
  file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.InstallOptions.ini.in "${options}")
  list(APPEND CMAKE_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis)
  # A PATH the uninstaller emptied of the program's folder was none before the install:
  # its empty value goes too. Started from Programs and Features, the uninstaller runs as a
  # copy of itself in a folder of the temporary folder (~nsuN.tmp), which NSIS leaves behind
  # empty: that copy and its folder are taken away at the next restart, as Windows removes
  # a running program.
  # The installer system's own line on each page left out (a blank one: CPack's own setting
  # writes a form that makensis takes on Windows only).
  set(CPACK_NSIS_DEFINES "${CPACK_NSIS_DEFINES}
BrandingText ' '
Function un.onUninstSuccess
  ReadRegStr $0 HKCU 'Environment' 'PATH'
  StrCmp $0 '' 0 +2
    DeleteRegValue HKCU 'Environment' 'PATH'
  StrCmp $EXEDIR $INSTDIR +3
    Delete /REBOOTOK '$EXEPATH'
    RMDir /REBOOTOK '$EXEDIR'
FunctionEnd")
  # The licence on the installer's licence page and beside the programs in both packages,
  # with a short read-me, in Windows' line ends.
  configure_file(LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF) # holds no @
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/README.txt
       CONTENT [[Quorvane @PROJECT_VERSION@ - tools for very large plain-text files

Quorvane.exe opens a launcher window with four tools: Extract Emails, Join Files,
Cut Files and Edit Text.

quorvane-cli.exe runs the same four tools from a console, for scripts:
    quorvane-cli extract list.txt -o emails.txt
    quorvane-cli join -o all.txt part.txt more.txt
    quorvane-cli cut -n 4 words.txt
    quorvane-cli cut -n 4 --lines --header --checksums data.csv
    quorvane-cli edit --prefix "<" --suffix ">" words.txt -o decorated.txt
    quorvane-cli count words.txt
quorvane-cli --help lists every option.

Quorvane is free software under the GNU General Public License, version 3 or
later: see LICENSE.txt.
]] @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
  # A page that offers to put the command line on PATH (not done unless chosen).
  set(CPACK_NSIS_MODIFY_PATH ON)
endif()
include(CPack)
