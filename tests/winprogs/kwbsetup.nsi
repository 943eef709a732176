; kwbsetup.exe: a small real NSIS installer that installs console.exe into Program Files
; and puts a start menu shortcut to it. Built 32-bit, or 64-bit with -DTARGET64.
!ifdef TARGET64
Target amd64-unicode
!else
Unicode true
!endif
Name "Kavlin Test Setup"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; One page, the progress window: it installs at once and closes itself three seconds
; later, so that a run of it shows a window as installers do but needs no clicks.
Page instfiles
AutoCloseWindow true
!ifdef TARGET64
InstallDir "$PROGRAMFILES64\Kavlin Test Setup"
!else
InstallDir "$PROGRAMFILES\Kavlin Test Setup"
!endif
Section
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}"
  CreateDirectory "$SMPROGRAMS\Kavlin Test Setup"
  CreateShortCut "$SMPROGRAMS\Kavlin Test Setup\Kavlin Console.lnk" "$INSTDIR\console.exe"
  Sleep 3000
SectionEnd
