#!/bin/sh
# Fails unless every DLL that the program imports is one Windows itself
# provides: libstdc++, libgcc, winpthread and libsodium must be linked in.
#   check_imports.sh OBJDUMP PROGRAM.exe
set -eu
objdump="$1"
program="$2"
imports="$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')"
if [ -z "$imports" ]; then
  echo "no imports found in $program" >&2
  exit 1
fi
status=0
for dll in $imports; do
  case "$(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]')" in
    kernel32.dll|advapi32.dll|msvcrt.dll|ws2_32.dll|mswsock.dll|user32.dll|bcrypt.dll|ntdll.dll|shell32.dll) ;;
    *) echo "not a system DLL: $dll" >&2; status=1 ;;
  esac
done
[ "$status" -eq 0 ] && echo "imports: $(echo $imports)"
exit "$status"
