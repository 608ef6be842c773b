; The QVM Configurator installer for Windows, built with makensis:
;   makensis -DVERSION=0.1.0 -DPROGRAM=path/qvm-configurator.exe
;            -DWEB_FILES=path/web-files.nsh -DOUT_FILE=path/QVM-Configurator-0.1.0-win64.exe qvm-configurator.nsi
; WEB_FILES defines the macros InstallWebFiles and RemoveWebFiles for the
; pages of the Web folder, so that the uninstaller removes exactly those.
; /S installs and uninstalls silently.

!ifndef VERSION | PROGRAM | WEB_FILES | OUT_FILE
  !error "Define VERSION, PROGRAM, WEB_FILES and OUT_FILE"
!endif

!define PRODUCT "QVM Configurator"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QVM Configurator"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

!include "${WEB_FILES}"

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
Name "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "${PRODUCT}"
  ; The Start menu entry for every user of the machine.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=qvm-configurator.exe" "${PROGRAM}"
  !insertmacro InstallWebFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\qvm-configurator.exe" "" "$INSTDIR\qvm-configurator.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qvm-configurator.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; What the installer put there, and nothing else: the operator's settings
; file (beside the program, or under %APPDATA%) stays, and with it the
; program's folder.
Section "Uninstall"
  SetShellVarContext all
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\qvm-configurator.exe"
  !insertmacro RemoveWebFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
