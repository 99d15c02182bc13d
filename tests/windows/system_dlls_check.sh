#!/usr/bin/env bash
# The Windows programs need no DLL beyond Windows' own: libgcc, libstdc++ and winpthread are
# linked in. Lists each program's imports (objdump -p) and fails on any DLL outside the system's.
#
#   system_dlls_check.sh OBJDUMP PROGRAM.exe...
set -uo pipefail
objdump=$1
shift
system='^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|winmm|advapi32|shell32|ole32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -z "$dlls" ]; then
    echo "FAILED: no imports listed for $exe" >&2
    status=1
    continue
  fi
  echo "$(basename "$exe"): $(echo $dlls)"
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$system"; then
      echo "FAILED: $(basename "$exe") needs $dll, which Windows does not have" >&2
      status=1
    fi
  done <<<"$dlls"
done
exit $status
