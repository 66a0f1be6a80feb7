; The Tandemix 2004 setup program: one program for every PC of the cockpit, the master and the
; clients. It puts the module's gauge into the simulator's Gauges folder, the switch on the
; chosen aircraft's panel, a settings file where the module reads it (writable by the Users
; group), the firewall rules the link needs, and an uninstaller that takes all of it back.
;
; An ANSI program with the x86-ansi plug-ins, so that it runs on Windows 98 SE and 2000 as well
; as on 10 and 11: Windows 98 SE exports the W functions of a Unicode setup only as stubs that fail.
;
; makensis -DBUILD_DIR=<windows build> -DSOURCE_DIR=<source tree> -DTEXT_DIR=<guide as text>
;          -DOUT_FILE=<setup.exe> [-DUNINSTALLER_COPY=<file>] tandemix_setup.nsi
;
; Silent: setup.exe /S /ROLE=client|master [/FS=<simulator folder>] [/PANEL=<aircraft folder>]
; exits with 0 when done, 2 when it could not finish; either way it writes
; %TEMP%\tandemix-setup.log.

Unicode false
!addplugindir /x86-ansi "${NSISDIR}\Plugins\x86-ansi"

!include LogicLib.nsh
!include WinVer.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define PRODUCT "Tandemix 2004"
!define VERSION "1.0"
!define FS_KEY "SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandemix 2004"
!define RECORD "$INSTDIR\tandemix-setup.ini"
!define SIMULATOR_RULE "Tandemix 2004 (simulator)"
!define MONITOR_RULE "Tandemix 2004 (monitor)"
!define USERS_SID "*S-1-5-32-545"
!ifndef LBS_MULTIPLESEL
!define LBS_MULTIPLESEL 0x0008
!endif

Name "${PRODUCT}"
Caption "${PRODUCT} Setup"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
InstallColors /windows
ShowUninstDetails show
XPStyle on
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion 1.0.0.0
VIFileVersion 1.0.0.0
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "InternalName" "tandemix-2004-setup"
VIAddVersionKey /LANG=1033 "OriginalFilename" "tandemix-2004-${VERSION}-setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence"

!ifdef UNINSTALLER_COPY
; The uninstaller, as built, for the import check of the build.
!uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'
!endif

Var Role        ; "master" or "client"
Var Module      ; "server" or "client": the gauge's file
Var FsDir       ; the simulator's folder, the one of fs9.exe
Var PanelArg    ; /PANEL= of a silent run
Var Log         ; the log file's handle
Var Failed      ; 1 when a step could not be done
Var SettingsFile
Var DataPort
Var ReportPort
Var SimulatorPort ; the port fs9.exe's rule lets in: the data port (client), the report port (master)
Var Field       ; controls of the pages
Var RoleMaster
Var RoleClient
Var AircraftList
Var BlockBox
Var RemoveSettingsBox
Var RemoveSettings

Page custom RolePage RoleLeave
Page custom FolderPage FolderLeave
Page custom AircraftPage AircraftLeave
Page instfiles
Page custom DonePage DoneLeave

UninstPage custom un.OptionsPage un.OptionsLeave
UninstPage instfiles

; --- the log, the last page's lines -----------------------------------------------------------

!macro Note text
  Push "${text}"
  Call Note
!macroend
!define Note "!insertmacro Note"

; A line for the log, the details list and the last page.
Function Note
  Exch $0
  Push $1
  DetailPrint "$0"
  ${If} $Log != ""
    FileWrite $Log "$0$\r$\n"
  ${EndIf}
  ReadINIStr $1 "$PLUGINSDIR\done.ini" Lines Count
  IntOp $1 $1 + 1
  WriteINIStr "$PLUGINSDIR\done.ini" Lines Count $1
  WriteINIStr "$PLUGINSDIR\done.ini" Lines $1 "$0"
  Pop $1
  Pop $0
FunctionEnd

; The run could not finish: the exit code says so, the log says why.
!macro Fail text
  ${Note} "FAILED: ${text}"
  StrCpy $Failed 1
!macroend
!define Fail "!insertmacro Fail"

Function OpenLog
  FileOpen $Log "$TEMP\tandemix-setup.log" w
  FileWrite $Log "${PRODUCT} ${VERSION} setup$\r$\n"
FunctionEnd

; --- the simulator's folder ---------------------------------------------------------------------

; $0 in: a folder or fs9.exe's path as the registry holds it; out: the folder without a last "\".
Function TrimFolder
  StrCpy $1 $0 "" -8
  ${If} $1 == "\fs9.exe"
    StrCpy $0 $0 -8
  ${EndIf}
  StrCpy $1 $0 "" -1
  ${If} $1 == "\"
    StrCpy $0 $0 -1
  ${EndIf}
FunctionEnd

Function FindSimulator
  SetRegView 32
  ReadRegStr $0 HKLM "${FS_KEY}" "EXE Path"
  Call TrimFolder
  StrCpy $FsDir $0
FunctionEnd

Function .onInit
  InitPluginsDir
  StrCpy $Failed 0
  Call OpenLog
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ROLE=" $Role
  ${GetOptions} $R0 "/FS=" $0
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
    Call TrimFolder
    StrCpy $FsDir $0
  ${Else}
    Call FindSimulator
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PANEL=" $PanelArg
  ${If} $Role == ""
    ReadINIStr $Role "${RECORD}" Install Role  ; a PC set up before keeps its role
  ${EndIf}
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  ${If} $Role != "master"
  ${AndIf} $Role != "client"
    FileWrite $Log "FAILED: a silent run needs /ROLE=master or /ROLE=client$\r$\n"
    FileClose $Log
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${IfNot} ${FileExists} "$FsDir\fs9.exe"
    FileWrite $Log "FAILED: no fs9.exe in $\"$FsDir$\" (give the simulator's folder with /FS=)$\r$\n"
    FileClose $Log
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${If} $PanelArg != ""
    StrCpy $0 $PanelArg 2 1
    StrCpy $1 $PanelArg 2
    ${If} $0 != ":\"
    ${AndIf} $1 != "\\"
      StrCpy $PanelArg "$FsDir\Aircraft\$PanelArg"
    ${EndIf}
    WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft Count 1
    WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft 1 "$PanelArg"
  ${EndIf}
FunctionEnd

; --- pages --------------------------------------------------------------------------------------

Function RolePage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "Tandemix 2004 keeps the PCs of a cockpit in step with one of them, the master. Run this setup on every PC. Which is this one?"
  Pop $0
  ${NSD_CreateRadioButton} 10u 44u 100% 12u "The &master: its aircraft is the one the others follow"
  Pop $RoleMaster
  ${NSD_CreateRadioButton} 10u 60u 100% 12u "A &client: its aircraft follows the master's"
  Pop $RoleClient
  ${If} $Role == "master"
    ${NSD_Check} $RoleMaster
  ${Else}
    ${NSD_Check} $RoleClient
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function RoleLeave
  ${NSD_GetState} $RoleMaster $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Role "master"
  ${Else}
    StrCpy $Role "client"
  ${EndIf}
FunctionEnd

Function FolderPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "The folder of Flight Simulator 2004, the one that holds fs9.exe:"
  Pop $0
  ${NSD_CreateText} 0 28u 78% 12u "$FsDir"
  Pop $Field
  ${NSD_CreateBrowseButton} 80% 27u 20% 14u "&Browse..."
  Pop $0
  ${NSD_OnClick} $0 BrowseSimulator
  nsDialogs::Show
FunctionEnd

Function BrowseSimulator
  ${NSD_GetText} $Field $0
  nsDialogs::SelectFolderDialog "The folder of Flight Simulator 2004 (fs9.exe)" "$0"
  Pop $0
  ${If} $0 != "error"
    ${NSD_SetText} $Field "$0"
  ${EndIf}
FunctionEnd

Function FolderLeave
  ${NSD_GetText} $Field $0
  Call TrimFolder
  ${IfNot} ${FileExists} "$0\fs9.exe"
    MessageBox MB_OK|MB_ICONEXCLAMATION "There is no fs9.exe in this folder:$\r$\n$0$\r$\n$\r$\nChoose the folder of Flight Simulator 2004, the one that holds fs9.exe."
    Abort
  ${EndIf}
  StrCpy $FsDir $0
FunctionEnd

Function AircraftPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Click each aircraft whose main panel should carry the Tandemix switch (none, to put it on by hand later):"
  Pop $0
  nsDialogs::CreateControl LISTBOX ${DEFAULT_STYLES}|${WS_TABSTOP}|${WS_VSCROLL}|${LBS_NOINTEGRALHEIGHT}|${LBS_MULTIPLESEL}|${LBS_HASSTRINGS} ${WS_EX_CLIENTEDGE} 0 26u 100% 110u ""
  Pop $AircraftList
  Delete "$PLUGINSDIR\aircraft.ini"
  StrCpy $2 0
  FindFirst $0 $1 "$FsDir\Aircraft\*.*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
    ${AndIf} ${FileExists} "$FsDir\Aircraft\$1\panel\panel.cfg"
      SendMessage $AircraftList ${LB_ADDSTRING} 0 "STR:$1"
      WriteINIStr "$PLUGINSDIR\aircraft.ini" List $2 "$1"
      IntOp $2 $2 + 1
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  WriteINIStr "$PLUGINSDIR\aircraft.ini" List Count $2
  nsDialogs::Show
FunctionEnd

Function AircraftLeave
  Delete "$PLUGINSDIR\choice.ini"
  ReadINIStr $2 "$PLUGINSDIR\aircraft.ini" List Count
  StrCpy $3 0
  StrCpy $4 0
  ${DoWhile} $3 < $2
    SendMessage $AircraftList ${LB_GETSEL} $3 0 $0
    ${If} $0 > 0
      ReadINIStr $1 "$PLUGINSDIR\aircraft.ini" List $3
      IntOp $4 $4 + 1
      WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft $4 "$FsDir\Aircraft\$1"
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft Count $4
FunctionEnd

Function DonePage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 12u "What was done, and what is left to do:"
  Pop $0
  nsDialogs::CreateControl LISTBOX ${DEFAULT_STYLES}|${WS_TABSTOP}|${WS_VSCROLL}|${WS_HSCROLL}|${LBS_NOINTEGRALHEIGHT}|${LBS_NOSEL}|${LBS_HASSTRINGS} ${WS_EX_CLIENTEDGE} 0 14u 100% 100u ""
  Pop $1
  SendMessage $1 ${LB_SETHORIZONTALEXTENT} 1200 0
  ReadINIStr $2 "$PLUGINSDIR\done.ini" Lines Count
  StrCpy $3 1
  ${DoWhile} $3 <= $2
    ReadINIStr $0 "$PLUGINSDIR\done.ini" Lines $3
    SendMessage $1 ${LB_ADDSTRING} 0 "STR:$0"
    IntOp $3 $3 + 1
  ${Loop}
  ReadINIStr $0 "$PLUGINSDIR\done.ini" Blocks Count
  StrCpy $BlockBox ""
  ${If} $0 > 0
    ${NSD_CreateCheckBox} 0 118u 100% 12u "&Delete the Block rules for fs9.exe listed above"
    Pop $BlockBox
  ${EndIf}
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:&Finish"
  GetDlgItem $0 $HWNDPARENT 2
  EnableWindow $0 0
  nsDialogs::Show
FunctionEnd

Function DoneLeave
  ${If} $BlockBox != ""
    ${NSD_GetState} $BlockBox $0
    ${If} $0 == ${BST_CHECKED}
      Call DeleteBlockRules
    ${EndIf}
  ${EndIf}
  FileClose $Log
  StrCpy $Log ""
FunctionEnd

; --- firewall -----------------------------------------------------------------------------------

; The link's ports from the settings file's SocketID: the data port is SocketID with its two
; bytes swapped (8000 gives 16415); the monitor's report port is the next one, or the one below
; when the data port is 65535.
Function ReadPorts
  ReadINIStr $0 "$SettingsFile" Settings SocketID
  ${If} $0 == ""
    StrCpy $0 8000
  ${EndIf}
  IntOp $0 $0 & 0xFFFF
  IntOp $1 $0 & 0xFF
  IntOp $1 $1 << 8
  IntOp $2 $0 >> 8
  IntOp $DataPort $1 | $2
  ${If} $DataPort = 65535
    StrCpy $ReportPort 65534
  ${Else}
    IntOp $ReportPort $DataPort + 1
  ${EndIf}
FunctionEnd

; Runs a command line, logs it; $0 out: its exit code, $1 out: what it printed.
!macro Run command
  StrCpy $R9 '${command}'
  nsExec::ExecToStack $R9
  Pop $0
  Pop $1
  ${If} $Log != ""
    FileWrite $Log "ran $R9: exit $0$\r$\n"
  ${EndIf}
!macroend
!define Run "!insertmacro Run"

Function AddFirewallRules
  ${If} ${AtLeastWinVista}
    ${Run} '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${SIMULATOR_RULE}"'
    ${Run} '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${MONITOR_RULE}"'
    ; A client's simulator receives the master's datagrams on the data port; the master's
    ; listens for the clients' Reports on the report port, for its gauge's dead-link look.
    ${If} $Role == "client"
      StrCpy $SimulatorPort $DataPort
    ${Else}
      StrCpy $SimulatorPort $ReportPort
    ${EndIf}
    ${Run} '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${SIMULATOR_RULE}" dir=in action=allow program="$FsDir\fs9.exe" protocol=UDP localport=$SimulatorPort profile=private,public remoteip=localsubnet'
    ${If} $0 != 0
      ${Fail} "the firewall rule for fs9.exe could not be added (netsh exit $0)"
    ${Else}
      ${Note} "Firewall: fs9.exe may receive UDP $SimulatorPort from this subnet (private, public)"
      WriteINIStr "${RECORD}" Firewall Simulator 1
    ${EndIf}
    ${Run} '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${MONITOR_RULE}" dir=in action=allow program="$INSTDIR\tandemix-monitor.exe" protocol=UDP localport=$DataPort,$ReportPort profile=private,public remoteip=localsubnet'
    ${If} $0 != 0
      ${Fail} "the firewall rule for the monitor could not be added (netsh exit $0)"
    ${Else}
      ${Note} "Firewall: the monitor may receive UDP $DataPort, $ReportPort from this subnet"
      WriteINIStr "${RECORD}" Firewall Monitor 1
    ${EndIf}
    WriteINIStr "${RECORD}" Firewall Form advfirewall
    Call FindBlockRules
  ${ElseIf} ${IsWinXP}
  ${AndIf} ${AtLeastServicePack} 2
    ; The XP firewall opens ports, not a program's ports: the data port, and the report port.
    ${Run} '"$SYSDIR\netsh.exe" firewall add portopening protocol=UDP port=$DataPort name="${PRODUCT}" mode=ENABLE scope=SUBNET profile=ALL'
    ${If} $0 != 0
      ${Fail} "the firewall port $DataPort could not be opened (netsh exit $0)"
    ${EndIf}
    ${Run} '"$SYSDIR\netsh.exe" firewall add portopening protocol=UDP port=$ReportPort name="${MONITOR_RULE}" mode=ENABLE scope=SUBNET profile=ALL'
    ${If} $0 != 0
      ${Fail} "the firewall port $ReportPort could not be opened (netsh exit $0)"
    ${EndIf}
    ${Note} "Firewall: UDP ports $DataPort and $ReportPort open to the local subnet"
    WriteINIStr "${RECORD}" Firewall Form xp
    WriteINIStr "${RECORD}" Firewall DataPort $DataPort
    WriteINIStr "${RECORD}" Firewall ReportPort $ReportPort
  ${Else}
    ${Note} "Firewall: this Windows has none to set"
  ${EndIf}
FunctionEnd

; $0 in: a line "Label:   value"; $0 out: the value, $1 out: the label.
Function SplitRuleLine
  StrCpy $2 0
  StrLen $3 $0
  ${DoWhile} $2 < $3
    StrCpy $1 $0 1 $2
    ${IfThen} $1 == ":" ${|} ${ExitDo} ${|}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $1 $0 $2
  IntOp $2 $2 + 1
  StrCpy $0 $0 "" $2
  ${DoWhile} $0 != ""
    StrCpy $2 $0 1
    ${IfThen} $2 != " " ${|} ${ExitDo} ${|}
    StrCpy $0 $0 "" 1
  ${Loop}
FunctionEnd

; The inbound rules for fs9.exe whose action is Block: a Block rule wins over every allow rule.
; netsh lists each rule as its name, a line of dashes, then one "Label: value" line a field.
Function FindBlockRules
  Delete "$PLUGINSDIR\rules.txt"
  ${Run} '"$SYSDIR\cmd.exe" /c ""$SYSDIR\netsh.exe" advfirewall firewall show rule name=all dir=in verbose > "$PLUGINSDIR\rules.txt""'
  ClearErrors
  FileOpen $5 "$PLUGINSDIR\rules.txt" r
  ${If} ${Errors}
    Return
  ${EndIf}
  StrCpy $6 ""  ; the previous line's value
  StrCpy $7 ""  ; the rule's name
  StrCpy $8 ""  ; its program when that is fs9.exe
  StrCpy $9 0   ; 1 when its action is Block
  StrCpy $R1 0  ; 1 at the end of the listing
  ${Do}
    ClearErrors
    FileRead $5 $0
    ${If} ${Errors}
      StrCpy $R1 1
      StrCpy $0 "----"
    ${EndIf}
    ${TrimNewLines} $0 $0
    StrCpy $1 $0 4
    ${If} $1 == "----"
      ${If} $8 != ""
      ${AndIf} $9 = 1
        ReadINIStr $1 "$PLUGINSDIR\done.ini" Blocks Count
        ${IfThen} $1 == "" ${|} StrCpy $1 0 ${|}
        IntOp $1 $1 + 1
        WriteINIStr "$PLUGINSDIR\done.ini" Blocks Count $1
        WriteINIStr "$PLUGINSDIR\done.ini" Blocks "Name$1" "$7"
        WriteINIStr "$PLUGINSDIR\done.ini" Blocks "Program$1" "$8"
        ${Note} "Firewall: the Block rule $\"$7$\" stops fs9.exe ($8): delete it (below, or the install guide)"
      ${EndIf}
      ${IfThen} $R1 = 1 ${|} ${ExitDo} ${|}
      StrCpy $7 $6
      StrCpy $8 ""
      StrCpy $9 0
      ${Continue}
    ${EndIf}
    ${IfThen} $0 == "" ${|} ${Continue} ${|}
    Call SplitRuleLine
    StrCpy $6 $0
    StrCpy $1 $0 "" -8
    ${If} $1 == "\fs9.exe"
      StrCpy $8 $0
    ${EndIf}
    ${If} $0 == "Block"
      StrCpy $9 1
    ${EndIf}
  ${Loop}
  FileClose $5
FunctionEnd

Function DeleteBlockRules
  ReadINIStr $4 "$PLUGINSDIR\done.ini" Blocks Count
  StrCpy $5 1
  ${DoWhile} $5 <= $4
    ReadINIStr $6 "$PLUGINSDIR\done.ini" Blocks "Name$5"
    ReadINIStr $7 "$PLUGINSDIR\done.ini" Blocks "Program$5"
    ${Run} '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="$6" dir=in program="$7"'
    IntOp $5 $5 + 1
  ${Loop}
FunctionEnd

; --- the settings file --------------------------------------------------------------------------

; $0 in: a file under Program Files or elsewhere; a copy of it in the user's VirtualStore hides
; it from a simulator that is not run as an administrator.
Function NoteVirtualStore
  SetShellVarContext current
  StrCpy $1 $0 "" 3
  ${If} ${FileExists} "$LOCALAPPDATA\VirtualStore\$1"
    ${Note} "Note: $LOCALAPPDATA\VirtualStore\$1 hides $0 from a simulator not run as an administrator: edit that copy, or delete it"
  ${EndIf}
  SetShellVarContext all
FunctionEnd

Function InstallSettings
  ${If} $Role == "master"
    StrCpy $SettingsFile "$FsDir\tandemix.ini"
  ${Else}
    ; The client reads \tandemix.ini: the root of the drive the simulator runs from.
    StrCpy $0 $FsDir 2
    StrCpy $SettingsFile "$0\tandemix.ini"
  ${EndIf}
  WriteINIStr "${RECORD}" Settings File "$SettingsFile"
  ${If} ${FileExists} "$SettingsFile"
    ${Note} "Settings: $SettingsFile kept as it was"
  ${Else}
    ClearErrors
    ${If} $Role == "master"
      CopyFiles /SILENT "$INSTDIR\examples\master\tandemix.ini" "$SettingsFile"
    ${Else}
      CopyFiles /SILENT "$INSTDIR\examples\client\tandemix.ini" "$SettingsFile"
    ${EndIf}
    ${If} ${FileExists} "$SettingsFile"
      ${Note} "Settings: $SettingsFile made from the example"
    ${Else}
      ${Fail} "the settings file $SettingsFile could not be made"
      Return
    ${EndIf}
  ${EndIf}
  ${If} ${AtLeastWinVista}
    ; The simulator, run as a standard user at medium integrity, must be able to save it.
    ${Run} '"$SYSDIR\icacls.exe" "$SettingsFile" /grant ${USERS_SID}:M'
    StrCpy $2 $0
    ${Run} '"$SYSDIR\icacls.exe" "$SettingsFile" /setintegritylevel M'
    ${If} $2 != 0
    ${OrIf} $0 != 0
      ${Fail} "$SettingsFile could not be made writable for the Users group (icacls exit $2, $0)"
    ${Else}
      ${Note} "Settings: the Users group may change $SettingsFile"
    ${EndIf}
  ${EndIf}
  StrCpy $0 $SettingsFile
  Call NoteVirtualStore
FunctionEnd

; --- the panels ---------------------------------------------------------------------------------

Function EditPanels
  ReadINIStr $4 "$PLUGINSDIR\choice.ini" Aircraft Count
  ${If} $4 == ""
    StrCpy $4 0
  ${EndIf}
  StrCpy $5 1
  ${DoWhile} $5 <= $4
    ReadINIStr $6 "$PLUGINSDIR\choice.ini" Aircraft $5
    ${Run} '"$INSTDIR\tandemix-panel-edit.exe" add $Module "$6\panel\panel.cfg"'
    ${TrimNewLines} $1 $1
    ${If} $0 == 0
      ReadINIStr $7 "${RECORD}" Panels Count
      ${IfThen} $7 == "" ${|} StrCpy $7 0 ${|}
      IntOp $7 $7 + 1
      WriteINIStr "${RECORD}" Panels Count $7
      WriteINIStr "${RECORD}" Panels $7 "$1"
      ${Note} "Panel: the switch is on $1 (the old file: panel.cfg.before-tandemix)"
    ${ElseIf} $0 == 1
      ${Note} "Panel: $1 already carries the switch"
    ${Else}
      ${Fail} "the switch could not be put on $6: $1"
      ${Continue}
    ${EndIf}
    StrCpy $0 $1
    Call NoteVirtualStore
    IntOp $5 $5 + 1
  ${Loop}
  ${If} $4 = 0
    ${Note} "Panel: no aircraft chosen; put the switch on a panel by hand (install guide, 2. Put the switch on a panel)"
  ${EndIf}
FunctionEnd

; --- the install --------------------------------------------------------------------------------

Section "Tandemix 2004"
  SetShellVarContext all
  ${If} $Role == "master"
    StrCpy $Module "server"
  ${Else}
    StrCpy $Module "client"
  ${EndIf}
  FileWrite $Log "role $Role, simulator $FsDir, program folder $INSTDIR$\r$\n"
  ; One PC runs one of the two modules: another role needs the uninstall first, so that the
  ; uninstaller knows every line and file it has to take back.
  ReadINIStr $0 "${RECORD}" Install Role
  ${If} $0 != ""
  ${AndIf} $0 != $Role
    ${Fail} "this PC is set up as the $0; uninstall Tandemix 2004 first to make it the $Role"
    SetErrorLevel 2
    ${If} ${Silent}
      FileClose $Log
      StrCpy $Log ""
    ${EndIf}
    Return
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}\tandemix-monitor.exe"
  File "${BUILD_DIR}\tandemix-panel-edit.exe"
  File "${TEXT_DIR}\INSTALL.txt"
  File "${TEXT_DIR}\LICENSE.txt"
  SetOutPath "$INSTDIR\docs"
  File "${TEXT_DIR}\docs\*.txt"
  SetOutPath "$INSTDIR\examples\master"
  File "${TEXT_DIR}\examples\master\tandemix.ini"
  SetOutPath "$INSTDIR\examples\client"
  File "${TEXT_DIR}\examples\client\tandemix.ini"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteINIStr "${RECORD}" Install Role $Role
  WriteINIStr "${RECORD}" Install Simulator "$FsDir"
  ${Note} "Program: $INSTDIR"

  ClearErrors
  SetOutPath "$FsDir\Gauges"
  ${If} $Role == "master"
    File "${BUILD_DIR}\tandemix_server.gau"
  ${Else}
    File "${BUILD_DIR}\tandemix_client.gau"
  ${EndIf}
  ${If} ${Errors}
    ${Fail} "the gauge could not be copied into $FsDir\Gauges"
  ${Else}
    WriteINIStr "${RECORD}" Install Gauge "$FsDir\Gauges\tandemix_$Module.gau"
    ${Note} "Gauge: $FsDir\Gauges\tandemix_$Module.gau"
  ${EndIf}
  SetOutPath "$INSTDIR"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Check the link.lnk" "$INSTDIR\tandemix-monitor.exe" "--check"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Roll call.lnk" "$INSTDIR\tandemix-monitor.exe" "--clients"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Install guide.lnk" "$INSTDIR\INSTALL.txt"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\uninstall.exe"
  ${Note} "Start menu: ${PRODUCT}, Check the link, Roll call"

  Call InstallSettings
  Call ReadPorts
  Call AddFirewallRules
  Call EditPanels

  SetRegView 32
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Failed = 1
    ${Note} "Not finished: see the lines marked FAILED above, and the install guide"
  ${Else}
    ${Note} "Left to do: start the simulator, load the aircraft, click the switch (top left of the panel)"
  ${EndIf}
  ${If} ${Silent}
    FileClose $Log
    StrCpy $Log ""
  ${EndIf}
  ${If} $Failed = 1
    SetErrorLevel 2
  ${EndIf}
SectionEnd

; --- the uninstaller ----------------------------------------------------------------------------

Function un.onInit
  StrCpy $RemoveSettings 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVESETTINGS" $0
  ${IfNot} ${Errors}
    StrCpy $RemoveSettings 1
  ${EndIf}
FunctionEnd

Function un.OptionsPage
  ReadINIStr $0 "${RECORD}" Settings File
  nsDialogs::Create 1018
  Pop $1
  ${NSD_CreateLabel} 0 0 100% 36u "This takes Tandemix 2004 off this PC: the gauge, the switch's line on the panels it was put on, the firewall rules, the program folder and the Start menu entries."
  Pop $1
  ${NSD_CreateCheckBox} 0 44u 100% 24u "Also delete the settings file $0"
  Pop $RemoveSettingsBox
  nsDialogs::Show
FunctionEnd

Function un.OptionsLeave
  ${NSD_GetState} $RemoveSettingsBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveSettings 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  StrCpy $Failed 0
  ReadINIStr $Role "${RECORD}" Install Role
  ReadINIStr $FsDir "${RECORD}" Install Simulator
  ${If} $Role == "master"
    StrCpy $Module "server"
  ${Else}
    StrCpy $Module "client"
  ${EndIf}

  ; The switch's line comes off every panel it was put on, and with it the backup.
  ReadINIStr $4 "${RECORD}" Panels Count
  ${IfThen} $4 == "" ${|} StrCpy $4 0 ${|}
  StrCpy $5 1
  ${DoWhile} $5 <= $4
    ReadINIStr $6 "${RECORD}" Panels $5
    nsExec::ExecToStack '"$INSTDIR\tandemix-panel-edit.exe" remove $Module "$6"'
    Pop $0
    Pop $1
    ${If} $0 == 0
    ${OrIf} $0 == 1
      Delete "$6.before-tandemix"
      DetailPrint "Panel: the switch is off $6"
    ${Else}
      DetailPrint "Panel: $1"
      StrCpy $Failed 1
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}

  ReadINIStr $0 "${RECORD}" Firewall Form
  ${If} $0 == "advfirewall"
    ReadINIStr $1 "${RECORD}" Firewall Simulator
    ${If} $1 == 1
      nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${SIMULATOR_RULE}"'
      Pop $2
      Pop $2
    ${EndIf}
    ReadINIStr $1 "${RECORD}" Firewall Monitor
    ${If} $1 == 1
      nsExec::ExecToStack '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${MONITOR_RULE}"'
      Pop $2
      Pop $2
    ${EndIf}
  ${ElseIf} $0 == "xp"
    ReadINIStr $2 "${RECORD}" Firewall DataPort
    ReadINIStr $3 "${RECORD}" Firewall ReportPort
    nsExec::ExecToStack '"$SYSDIR\netsh.exe" firewall delete portopening protocol=UDP port=$2 profile=ALL'
    Pop $4
    Pop $4
    nsExec::ExecToStack '"$SYSDIR\netsh.exe" firewall delete portopening protocol=UDP port=$3 profile=ALL'
    Pop $4
    Pop $4
  ${EndIf}

  ReadINIStr $0 "${RECORD}" Install Gauge
  ${If} $0 != ""
    Delete "$0"
  ${EndIf}
  ${If} $RemoveSettings = 1
    ReadINIStr $0 "${RECORD}" Settings File
    Delete "$0"
    DetailPrint "Settings: $0 deleted"
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}\Check the link.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Roll call.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Install guide.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  Delete "$INSTDIR\tandemix-monitor.exe"
  Delete "$INSTDIR\tandemix-panel-edit.exe"
  Delete "$INSTDIR\INSTALL.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\docs\*.txt"
  RMDir "$INSTDIR\docs"
  Delete "$INSTDIR\examples\master\tandemix.ini"
  Delete "$INSTDIR\examples\client\tandemix.ini"
  RMDir "$INSTDIR\examples\master"
  RMDir "$INSTDIR\examples\client"
  RMDir "$INSTDIR\examples"
  Delete "${RECORD}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetRegView 32
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} $Failed = 1
    SetErrorLevel 2
  ${EndIf}
SectionEnd
