#!/usr/bin/env bash
# Runs the tests of the Windows build (tools/build-windows.sh) under wine:
#   1. the test program kelvowin_tests.exe (API, platform differences, packing
#      through the archiver stand-in);
#   2. the demo conversion through the API by both builds: the dump and
#      configuration files must be identical, and the logs the same but for
#      the path separator;
#   3. the sample programs KelvoSample and kelvowin.exe print the same;
#   4. when asked for (KELVO_LARGE_SM_MIB=4608, 32-bit way), an SM dump with
#      its tables past 4 GiB gives the configuration files of the Linux build,
#      and the two builds' times are shown.
#   5. the zip (kelvo-<version>-win32.zip) holds exactly the programs, zlib1.dll
#      and README.txt; on the 32-bit way 2 to 4 run the programs from the zip
#      unpacked, and a packing conversion from there fails with code 7 until
#      tar32.dll is put beside kelvo_convert.exe, as its README says.
# Where this machine runs i386 programs (tools/windows-arch.sh), the shipped
# 32-bit build runs under 32-bit wine. Where it cannot, the same sources built
# for x86-64 run under wine64, and the 32-bit kelvowin.exe is built and checked
# without running it (a large-address-aware PE32 console program exporting
# exactly the three API functions and importing only the allowed DLLs), and
# the zip's contents are checked. KELVO_WINDOWS_ARCH=i686 or x86_64 forces the way.
# Usage: tools/test-windows.sh [name filter for kelvowin_tests]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# The system DLLs the shipped program may import; zlib1.dll and tar32.dll are
# loaded at run time and never imported.
allowed_imports="KERNEL32.dll msvcrt.dll VERSION.dll"

# Checks a built kelvowin.exe without running it: PE format, console
# subsystem, the exports and the imports.
check_pe() {  # <exe> <objdump> <magic text>
  local exe=$1 objdump=$2 magic=$3 headers exports imports
  headers=$("$objdump" -p "$exe")
  [ "$(awk '$1 == "Magic" {print $3}' <<<"$headers")" = "($magic)" ] ||
    { echo "$exe: not a $magic program" >&2; return 1; }
  [ "$(awk '$1 == "Subsystem" {print $2}' <<<"$headers")" = 00000003 ] ||
    { echo "$exe: not a console program" >&2; return 1; }
  # The shipped program is large address aware (cmake/KelvoWindows.cmake);
  # pass 2 reads an SM dump in pieces of at most 1 MiB and never holds it whole.
  if [ "$magic" = PE32 ] && ! grep -q "large address aware" <<<"$headers"; then
    echo "$exe: not large address aware" >&2
    return 1
  fi
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^\t\[/ {print $NF; next} on {exit}' \
    <<<"$headers" | sort | tr '\n' ' ')
  [ "$exports" = "CheckSystemDump ConvertSystemDump GetKelvoVersion " ] ||
    { echo "$exe: exports '$exports', not exactly the three API functions" >&2; return 1; }
  imports=$(awk '/DLL Name:/ {print $3}' <<<"$headers")
  for dll in $imports; do
    grep -qw "$dll" <<<"$allowed_imports" || { echo "$exe: imports $dll (allowed: $allowed_imports)" >&2; return 1; }
  done
  echo "checked: $exe ($magic console program, exports ${exports% }; imports $(tr '\n' ' ' <<<"$imports" | sed 's/ $//'))"
}

# The zip of the 32-bit build: exactly these files, in one folder of its name;
# unpacked into $t/zip, where prog names that folder.
zip_files="README.txt kelvo_convert.exe kelvowin.exe zlib1.dll"
unpack_zip() {
  local zip name listed
  zip=$(ls "$root"/build-win/kelvo-*-win32.zip)
  name=$(basename "$zip" .zip)
  listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
  [ "$listed" = "$(for f in $zip_files; do echo "$name/$f"; done | tr '\n' ' ')" ] ||
    { echo "$zip holds '$listed', not $zip_files in $name/" >&2; return 1; }
  rm -rf "$t/zip" && mkdir -p "$t/zip"
  unzip -q "$zip" -d "$t/zip"
  prog=$t/zip/$name
  grep -q 'tar32.dll' "$prog/README.txt" || { echo "$name/README.txt does not tell where tar32.dll goes" >&2; return 1; }
  echo "checked: $(basename "$zip") ($zip_files)"
}

# Whether a wine starts a console program in its prefix; on failure its
# output goes to stderr.
wine_starts() {
  local out
  if ! command -v "$wine" >/dev/null; then
    echo "$wine is missing (tools/install-deps.sh --windows installs it)" >&2
    return 1
  fi
  out=$("$wine" cmd /c echo kelvo-wine-ok 2>&1) && grep -q kelvo-wine-ok <<<"$out" && return 0
  echo "$wine does not start a program: $(tail -n 3 <<<"$out")" >&2
  return 1
}

use_way() {  # <i686|x86_64>
  way=$1
  if [ "$way" = i686 ]; then
    win=$root/build-win wine=wine
    export WINEARCH=win32
  else
    win=$root/build-win64 wine=/usr/lib/wine/wine64
    export WINEARCH=win64
  fi
  # A prefix of our own; without the .NET and HTML engines, which console
  # programs do not need and whose installers would be offered at its creation.
  export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# The reason is kept in the build folder, which a fresh checkout lacks.
mkdir -p "$root/build"
arch=$(tools/windows-arch.sh -v 2>"$root/build/.windows-arch-reason")
reason=$(cat "$root/build/.windows-arch-reason")
rm -f "$root/build/.windows-arch-reason"
if [ "$arch" = i686 ]; then
  echo "test-windows: $reason: the 32-bit kelvowin.exe and its tests under 32-bit wine"
  tools/build-windows.sh >/dev/null
  check_pe build-win/kelvowin.exe i686-w64-mingw32-objdump PE32
  use_way i686
  if ! wine_starts; then
    # Never a silent skip: the 64-bit way is tried, and its failure ends the run.
    echo "test-windows: 32-bit wine does not work here; the x86-64 build under wine64 instead"
    arch=x86_64
  fi
else
  echo "test-windows: $reason: the x86-64 build and its tests under wine64; the 32-bit kelvowin.exe built and checked without running it"
fi
if [ "$arch" = x86_64 ]; then
  tools/build-windows.sh --target kelvo_zip >/dev/null
  check_pe build-win/kelvowin.exe i686-w64-mingw32-objdump PE32
  tools/build-windows.sh --arch x86_64 >/dev/null
  check_pe build-win64/kelvowin.exe x86_64-w64-mingw32-objdump PE32+
  use_way x86_64
  wine_starts || { echo "test-windows: neither 32-bit wine nor wine64 runs the Windows build here" >&2; exit 1; }
fi

# The Linux build's demo writer and the same API program for the reference.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target kelvo_make_demo kelvo_convert KelvoSample >/dev/null

t=$win/test
rm -rf "$t" && mkdir -p "$t/work" "$t"/{linux,windows}/sample
# The programs a user runs: from the zip where they run here, else the
# 64-bit build's beside the tests (the zip's 32-bit programs checked unrun).
unpack_zip
check_pe "$prog/kelvowin.exe" i686-w64-mingw32-objdump PE32
[ "$way" = i686 ] || prog=$win
build/kelvo_make_demo "$t/demo.dmp"
# Beside it, the demo with its dkcsm00.dmp tables 96 MiB into the file.
build/kelvo_make_demo "$t/largesm.dmp" 2 5 bigsm=96

echo "== kelvowin_tests.exe ($(basename "$wine"))"
(cd "$t/work" && "$wine" "$win/kelvowin_tests.exe" ../demo.dmp "$@")
# What the archiver stand-in packed in the conversion test, read by tar here
# (when the test ran: a name filter may leave it out).
if [ $# -eq 0 ]; then
  members=$(tar -tzf "$t/work/t_pack/all.tgz")
  for m in dkc200/dump/dump.tgz dkc200/config/ dkc200/config/.CopyInfo; do
    grep -qx "$m" <<<"$members" || { echo "all.tgz lacks $m" >&2; exit 1; }
  done
  grep -qx dkc200/dump/dkcsm00.dmp <<<"$(tar -tzf "$t/work/t_pack/dkc200/dump/dump.tgz")" ||
    { echo "dump.tgz lacks dkc200/dump/dkcsm00.dmp" >&2; exit 1; }
fi

# Converts a demo dump through the API with both builds: the dump and
# configuration files must be identical, the logs the same but for the time
# stamps and the path separator.
compare_conversion() {  # <name> [family model [wchk1]]
  local name=$1 d=$t/$1
  shift
  mkdir -p "$d"/{linux,windows}/out
  build/kelvo_make_demo "$d/demo.dmp" "$@"
  local opts=0x20101FF  # every dump type, the configuration files, the execution log
  # The same relative names in both runs, so that the logs can be compared.
  (cd "$d/linux" && "$root/build/kelvo_convert" ../demo.dmp out $opts kelvo.log)
  (cd "$d/windows" && "$wine" "$prog/kelvo_convert.exe" ../demo.dmp out $opts kelvo.log | tr -d '\r')
  diff -r "$d/linux/out" "$d/windows/out"
  cut -c28- "$d/linux/kelvo.log" >"$d/linux/kelvo.lines"
  cut -c28- "$d/windows/kelvo.log" | tr '\\' / >"$d/windows/kelvo.lines"
  diff "$d/linux/kelvo.lines" "$d/windows/kelvo.lines"
  echo "identical ($name): $(find "$d/linux/out" -type f | wc -l) files, $(wc -l <"$d/linux/kelvo.lines") log lines"
}

echo "== demo conversions: Linux and Windows builds"
compare_conversion demo
# WCHK1 generations renamed while the writer of an unfinished one is open.
compare_conversion model21-wchk1 3 0 wchk1
compare_conversion model31-wchk1 4 5 wchk1
for m in model21-wchk1 model31-wchk1; do
  ls "$t/$m/windows/out/dkc200/dump" | grep -qx 'dkcwchk1-01_01.dm1' ||
    { echo "$m: the WCHK1 generations were not renamed" >&2; exit 1; }
done

if [ "$way" = i686 ]; then
  echo "== packing from the zip: tar32.dll beside kelvo_convert.exe"
  d=$t/zippack
  mkdir -p "$d/out"
  build/kelvo_make_demo "$d/demo.dmp"
  # Without the archiver the conversion fails with code 7 (archiver missing).
  out=$(cd "$d" && "$wine" "$prog/kelvo_convert.exe" demo.dmp out 0x10101FF "" all.tgz | tr -d '\r') || true
  [ "$out" = "Result=-1, RetCode=7" ] || { echo "packing without tar32.dll: '$out', not code 7" >&2; exit 1; }
  cp "$win/tar32.dll" "$prog/"
  (cd "$d" && "$wine" "$prog/kelvo_convert.exe" demo.dmp out 0x10101FF "" all.tgz | tr -d '\r')
  rm "$prog/tar32.dll"
  grep -qx dkc200/config/ <<<"$(tar -tzf "$d/out/all.tgz")" || { echo "all.tgz packed from the zip lacks dkc200/config/" >&2; exit 1; }
fi

echo "== sample programs"
(cd "$t/linux" && "$root/build/KelvoSample" ../demo.dmp sample) >"$t/linux/sample.txt"
(cd "$t/windows" && "$wine" "$prog/kelvowin.exe" ../demo.dmp sample | tr -d '\r') >"$t/windows/sample.txt"
diff "$t/linux/sample.txt" "$t/windows/sample.txt"
diff -r "$t/linux/sample" "$t/windows/sample"

# An SM dump whose tables lie beyond what a 32-bit program could hold and
# past 4 GiB: the configuration pass reads what it cuts where it is, and
# gives the Linux build's files and warnings; no read touches the zeros in
# front. Taking minutes under wine, it runs when asked for:
# KELVO_LARGE_SM_MIB=4608 (MiB of zeros in front of dkcsm00.dmp's tables).
large_sm_mib=${KELVO_LARGE_SM_MIB:-0}
if [ "$large_sm_mib" != 0 ]; then
  echo "== dkcsm00.dmp tables $large_sm_mib MiB into the file ($way build)"
  d=$t/largesm
  mkdir -p "$d"/{linux,windows}/out
  build/kelvo_make_demo "$d/demo.dmp" 2 5 bigsm="$large_sm_mib"
  opts=0x2010002  # the SM dumps, the configuration files, the execution log
  # Timed where /usr/bin/time is there (bench/README.md has the figures).
  time_to() {  # <file> <command...>
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -o "$1" -f "%e s, %M KiB peak, %w voluntary context switches" "${@:2}"
    else
      "${@:2}"
    fi
  }
  (cd "$d/linux" && time_to "$d/linux.time" "$root/build/kelvo_convert" ../demo.dmp out $opts kelvo.log)
  (cd "$d/windows" && time_to "$d/windows.time" "$wine" "$prog/kelvo_convert.exe" ../demo.dmp out $opts kelvo.log |
    tr -d '\r')
  [ ! -x /usr/bin/time ] || echo "largesm: Linux $(cat "$d/linux.time"); Windows $(cat "$d/windows.time")"
  diff -r "$d/linux/out/dkc200/config" "$d/windows/out/dkc200/config"
  lowest=$(grep -aF 'Read out\dkc200\dump\dkcsm00.dmp, Offset=0x' "$d/windows/kelvo.log" |
    sed 's/.*Offset=0x\([0-9A-F]*\),.*/\1/' | while read -r h; do echo $((16#$h)); done | sort -n | head -1)
  [ -n "$lowest" ] && [ "$lowest" -ge $((large_sm_mib << 20)) ] ||
    { echo "largesm: dkcsm00.dmp was read at ${lowest:-no} offset, inside the zeros" >&2; exit 1; }
  diff <(cut -c28- "$d/linux/kelvo.log" | grep -F '!!! Warning !!!') \
    <(cut -c28- "$d/windows/kelvo.log" | tr '\\' / | grep -F '!!! Warning !!!')
  echo "identical (largesm): $(find "$d/linux/out/dkc200/config" -type f | wc -l) configuration files," \
    "lowest read of dkcsm00.dmp at $lowest"
  rm -rf "$d"
fi

echo "test-windows: all passed ($way build under $(basename "$wine"); programs run from $( [ "$way" = i686 ] && echo "the unpacked zip" || echo "$win, the zip's contents checked"))"
