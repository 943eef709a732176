; kwbsetup.exe: a small real NSIS installer that installs console.exe.
Unicode true
Name "Kavlin Test Setup"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$TEMP\KavlinTestSetup"
Section
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}"
SectionEnd
