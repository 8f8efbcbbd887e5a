; The setup program for Windows: installs Selvara浏览器 for the current person,
; without administrator rights, and registers it so that Windows lists it under
; installed apps. Made by `cpack` (packaging/windows/MakeSetup.cmake), which
; passes VERSION, PUBLISHER, ICON, FILES (the staged tree as an include file)
; and OUTFILE.
;
; Exit codes: 0 installed; 1 cancelled by the person; 2 stopped without
; replacing anything (a running copy kept the program in use, or an earlier
; installation could not be removed first).
; Lines that a silent install cannot show go to selvara-browser-setup.log in the
; program's folder. Both it and the uninstaller carry the program's name, as the
; person may pick a folder shared with other programs.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include ${FILES}

!define APP_TITLE "Selvara浏览器"
!define EXE "selvara-browser.exe"
!define UNINSTALLER "selvara-browser-uninstall.exe"
!define LOG "selvara-browser-setup.log"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SelvaraBrowser"
; The stable channel's client key, as Microsoft's distribution guidance has installers read it.
!define WEBVIEW2_CLIENT "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${APP_TITLE}"
OutFile "${OUTFILE}"
; An update goes where the person put the program the last time.
InstallDir "$LOCALAPPDATA\Programs\Selvara Browser"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

Var WebView2Version
Var WebView2Where

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SecProgramName ${LANG_ENGLISH} "Selvara Browser"
LangString SecProgramName ${LANG_SIMPCHINESE} "Selvara浏览器"
LangString SecDesktopName ${LANG_ENGLISH} "Desktop shortcut"
LangString SecDesktopName ${LANG_SIMPCHINESE} "桌面快捷方式"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Selvara Browser"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Selvara Browser setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; Shown in the details and kept in the log, a silent install's only account
; of what it did. The installer keeps its lines aside until the end, as
; removing an earlier installation from the same folder removes its log too.
!macro Note UN TEXT
  Push "${TEXT}"
  Call ${UN}Note
!macroend

; Ends the run with exit code 2 and nothing replaced.
!macro Stop UN TEXT
  !insertmacro Note "${UN}" "Stopped: ${TEXT}"
  !if "${UN}" == ""
    Call KeepLog
  !endif
  SetErrorLevel 2
  Abort
!macroend

; Waits until the program in the folder on the stack is no longer running.
; Windows refuses to open a running executable for writing, so that is the
; test; it finds only the copy that would be replaced, not one started from a
; zip elsewhere. The person is asked to close it (Retry/Cancel); a silent run
; waits 10 s and then gives up rather than leave a folder of mixed versions.
!macro DefineShared UN
  Function ${UN}Note
    Exch $0
    Push $1
    Push $2
    DetailPrint "$0"
    !if "${UN}" == ""
      StrCpy $2 "$PLUGINSDIR\${LOG}"
    !else
      StrCpy $2 "$INSTDIR\${LOG}"
    !endif
    ClearErrors
    FileOpen $1 $2 a
    ${IfNot} ${Errors}
      FileSeek $1 0 END
      FileWrite $1 "$0$\r$\n"
      FileClose $1
    ${EndIf}
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  Function ${UN}WaitUntilClosed
    Exch $0
    Push $1
    Push $2
    StrCpy $2 0
    ${Do}
      ${IfNot} ${FileExists} "$0\${EXE}"
        ${Break}
      ${EndIf}
      ClearErrors
      FileOpen $1 "$0\${EXE}" a
      ${IfNot} ${Errors}
        FileClose $1
        ${Break}
      ${EndIf}
      ${If} ${Silent}
        ${If} $2 >= 20
          !insertmacro Stop "${UN}" "$0\${EXE} is running (still in use after 10 s); nothing was changed."
        ${EndIf}
        IntOp $2 $2 + 1
        Sleep 500
      ${Else}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "${APP_TITLE} 正在运行。请关闭它的窗口，然后按“重试”。$\r$\n$\r$\n${APP_TITLE} is running. Close its window, then press Retry." \
          IDRETRY continue
        !insertmacro Stop "${UN}" "$0\${EXE} is running and the person cancelled; nothing was changed."
        continue:
      ${EndIf}
    ${Loop}
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro DefineShared ""
!insertmacro DefineShared "un."

; Microsoft's rule for installers: `pv` under the stable runtime's client key,
; per machine in the 32-bit view, then per user; missing, empty or 0.0.0.0
; means not installed. The program also takes a preview channel or a folder
; that an administrator set, which this does not look for: the messages say
; "stable".
Function FindWebView2Runtime
  StrCpy $WebView2Version ""
  StrCpy $WebView2Where ""
  SetRegView 32
  ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT}" "pv"
  SetRegView default
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    StrCpy $WebView2Version $0
    StrCpy $WebView2Where "for all users"
    Return
  ${EndIf}
  ReadRegStr $0 HKCU "${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    StrCpy $WebView2Version $0
    StrCpy $WebView2Where "for this user"
  ${EndIf}
FunctionEnd

Function KeepLog
  CreateDirectory "$INSTDIR"
  CopyFiles /SILENT "$PLUGINSDIR\${LOG}" "$INSTDIR\${LOG}"
FunctionEnd

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  !insertmacro Note "" "Selvara Browser ${VERSION}: installing into $INSTDIR"

  Push "$INSTDIR"
  Call WaitUntilClosed

  ; An earlier installation, here or in another folder, is removed by its own
  ; uninstaller first, so files that this version no longer has do not stay
  ; behind and there is one entry. It runs in place (_?=) so that we can wait for it.
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    ${If} $0 != $INSTDIR
      Push $0
      Call WaitUntilClosed
    ${EndIf}
    !insertmacro Note "" "Removing the earlier installation in $0"
    ClearErrors
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
    ${If} ${Errors}
    ${OrIf} $1 != 0
      !insertmacro Stop "" "the earlier installation in $0 could not be removed (exit code $1)."
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
    RMDir "$0"
  ${EndIf}

  !insertmacro SELVARA_INSTALL_FILES
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; The shortcut starts the program in its own folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${APP_TITLE}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "Selvara Browser"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APP_TITLE}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  SectionGetSize ${SecProgram} $0
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ${If} $WebView2Version == ""
    !insertmacro Note "" "Microsoft Edge WebView2 Runtime, stable: not installed. Unless a preview channel of it is, or an administrator set a runtime folder, the browser shows no pages until it is; get it from ${WEBVIEW2_PAGE}"
  ${Else}
    !insertmacro Note "" "Microsoft Edge WebView2 Runtime, stable: $WebView2Version, installed $WebView2Where"
  ${EndIf}
  !insertmacro Note "" "Installed."
  Call KeepLog
SectionEnd

Section /o "$(SecDesktopName)" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${APP_TITLE}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "Selvara Browser"
  !insertmacro Note "" "Desktop shortcut made."
  Call KeepLog
SectionEnd

Function .onInit
  InitPluginsDir
  ; An update keeps the desktop shortcut that the person chose before.
  ${If} ${FileExists} "$DESKTOP\${APP_TITLE}.lnk"
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ; Told before anything else, so the person knows early; installing goes on either way.
  Call FindWebView2Runtime
  ${If} $WebView2Version == ""
    MessageBox MB_YESNO|MB_ICONINFORMATION \
      "${APP_TITLE} 需要 Microsoft Edge WebView2 运行时才能显示网页，但这台电脑上没有安装它的稳定版。（运行时的预览版频道或管理员指定的运行时文件夹也能用，安装程序不检查这些。）安装会照常进行；之后请从微软的网页下载并安装稳定的“常青版”（Evergreen）运行时：$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\n${APP_TITLE} needs the Microsoft Edge WebView2 Runtime to show web pages, and its stable release is not installed on this computer. (A preview channel of the runtime, or a runtime folder set by your administrator, works too; setup does not look for those.) Setup will go on; afterwards, download and install the stable $\"Evergreen$\" runtime from Microsoft's page:$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\n现在打开这个网页吗？ Open this page now?" \
      /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_PAGE}"
    done:
  ${EndIf}
FunctionEnd

; Removes exactly what was installed, and only the entry and shortcuts that
; belong to this folder. The folder itself goes only once it is empty: the
; person may have installed into a folder of theirs. The profile
; (%LOCALAPPDATA%\bds.exe.WebView2) is the person's and is never touched.
Section "Uninstall"
  Push "$INSTDIR"
  Call un.WaitUntilClosed
  !insertmacro SELVARA_REMOVE_FILES
  Delete "$INSTDIR\${LOG}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Delete "$SMPROGRAMS\${APP_TITLE}.lnk"
    Delete "$DESKTOP\${APP_TITLE}.lnk"
    DeleteRegKey HKCU "${UNINST_KEY}"
  ${EndIf}
SectionEnd
