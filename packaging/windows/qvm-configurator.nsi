; The QVM Configurator installer for Windows, built with makensis:
;   makensis -DVERSION=0.1.0 -DARCH=x64 -DPROGRAM=path/qvm-configurator.exe
;            -DCONSOLE_PROGRAM=path/qvm-configurator.com
;            -DICON=path/qvm-configurator.ico -DPUBLISHER=... -DCOPYRIGHT=...
;            -DWEB_FILES=path/web-files.nsh -DOUT_FILE=path/QVM-Configurator-0.1.0-win64.exe qvm-configurator.nsi
; ARCH is x64 for the 64-bit program, x86 for the 32-bit one; the console
; program is its twin for the command prompt and batch files. WEB_FILES
; defines the macros InstallWebFiles and RemoveWebFiles for the pages of the
; Web folder, so that the uninstaller removes exactly those.
; /S installs and uninstalls silently; a refusal (the program still running,
; a Windows older than 7) then ends with exit code 2.
; An installed version, older or not, is replaced where it is: its own
; uninstaller removes it first, which keeps the settings file.

!ifndef VERSION | ARCH | PROGRAM | CONSOLE_PROGRAM | ICON | PUBLISHER | COPYRIGHT | WEB_FILES | OUT_FILE
  !error "Define VERSION, ARCH, PROGRAM, CONSOLE_PROGRAM, ICON, PUBLISHER, COPYRIGHT, WEB_FILES and OUT_FILE"
!endif

!define PRODUCT "QVM Configurator"
!define EXE "qvm-configurator.exe"
!define COM "qvm-configurator.com"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QVM Configurator"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinVer.nsh"
!include "${WEB_FILES}"

Unicode true
SetCompressor /SOLID lzma
Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUT_FILE}"
; An installer of the processor's own, which Windows refuses to start where
; the program would not run.
!if ${ARCH} == x64
  Target amd64-unicode
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  Target x86-unicode
  InstallDir "$PROGRAMFILES32\${PRODUCT}"
!endif
; An installed version is replaced in its folder, unless /D names another.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${PRODUCT}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Waits until the program in the folder on the stack is closed, either of
; its two files: the file of a running program cannot be opened for writing.
; The operator closes it and retries, or cancels, which stops the installer
; or the uninstaller before it has changed anything.
!macro DefineWaitUntilClosed un
  Function ${un}WaitUntilClosed
    Exch $R0
    Push $R1
    Push $R2
    StrCpy $R2 "${EXE}"
    check:
    ${DoWhile} ${FileExists} "$R0\$R2"
      ClearErrors
      FileOpen $R1 "$R0\$R2" a
      ${IfNot} ${Errors}
        FileClose $R1
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running from $R0.$\r$\nClose it (Exit in its window or tray menu, Ctrl+C on its console), then choose Retry." \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Abort "${PRODUCT} is running from $R0: close it, then run this again."
      retry:
    ${Loop}
    ${If} $R2 == "${EXE}"
      StrCpy $R2 "${COM}"
      Goto check
    ${EndIf}
    Pop $R2
    Pop $R1
    Pop $R0
  FunctionEnd
!macroend
!insertmacro DefineWaitUntilClosed ""
!insertmacro DefineWaitUntilClosed "un."

Function .onInit
  ${IfNot} ${AtLeastWin7}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs Windows 7 SP1 or later." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT}"
  ; The Start menu entry for every user of the machine.
  SetShellVarContext all
  Push $INSTDIR
  Call WaitUntilClosed
  ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} ${FileExists} "$R1\uninstall.exe"
    Push $R1
    Call WaitUntilClosed
    DetailPrint "Removing the installed version from $R1"
    ; _? runs the uninstaller in place, so that ExecWait waits for it.
    ExecWait '"$R1\uninstall.exe" /S _?=$R1' $R2
    ${If} $R2 != 0
      MessageBox MB_OK|MB_ICONSTOP "The installed ${PRODUCT} in $R1 could not be removed (exit code $R2). Uninstall it from Add/Remove Programs, then run this again." /SD IDOK
      SetErrorLevel 2
      Abort "The installed version could not be removed"
    ${EndIf}
    Delete "$R1\uninstall.exe"
    RMDir "$R1"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  File "/oname=${COM}" "${CONSOLE_PROGRAM}"
  !insertmacro InstallWebFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In kilobytes, as Add/Remove Programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; What the installer put there, and nothing else: the operator's settings
; file (beside the program, or under %APPDATA%) stays, and with it the
; program's folder.
Section "Uninstall"
  SetShellVarContext all
  Push $INSTDIR
  Call un.WaitUntilClosed
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${COM}"
  !insertmacro RemoveWebFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
